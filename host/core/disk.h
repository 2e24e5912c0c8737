// The calls through which the file service puts bytes on the disk and flushes them, so that
// tests can stand in a disk that fails the way real ones rarely do on demand.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace marquill {

class Disk {
 public:
  virtual ~Disk() = default;
  // As write(2) and fsync(2): -1 with errno set on failure.
  virtual ssize_t write(int fd, const void* data, std::size_t size) const;
  virtual int sync(int fd) const;
};

// The system's own calls.
const Disk& system_disk();

}  // namespace marquill
