#include "disk.h"

#include <unistd.h>

namespace marquill {

ssize_t Disk::write(int fd, const void* data, std::size_t size) const { return ::write(fd, data, size); }

int Disk::sync(int fd) const { return ::fsync(fd); }

const Disk& system_disk() {
  static const Disk disk;
  return disk;
}

}  // namespace marquill
