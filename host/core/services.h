// Host services: named entries of the application, each with a set-up step that runs once while
// the application is built. Their page operations are answered over the request channel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "disk.h"
#include "fatal.h"

namespace marquill {

// The states that set-up steps make, one per type, shared by the services of one application.
class ServiceStates {
 public:
  template <typename T>
  T& put(std::shared_ptr<T> state) {
    T& ref = *state;
    states_[std::type_index(typeid(T))] = std::move(state);
    return ref;
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

struct Service {
  std::string name;
  std::string page_script;  // runs in every page before the page's own scripts; empty for none
  std::function<std::optional<Error>(ServiceStates&)> setup;
  std::vector<std::string> operations;  // what a request can call, "write_file" for plugin:fs|write_file
};

// Names that belong to the shell itself; making a service under one is a fatal stop.
inline constexpr std::string_view kCoreServiceName = "core";
inline constexpr std::string_view kShellServiceName = "marquill";

Service make_service(std::string name, std::function<std::optional<Error>(ServiceStates&)> setup,
                     SourcePosition where = SourcePosition::current());

// Services in registration order; registering a name again drops the earlier entry and appends.
class ServiceList {
 public:
  void add(Service service);
  const std::vector<Service>& entries() const { return entries_; }
  std::vector<std::string> names() const;

 private:
  std::vector<Service> entries_;
};

// Exact files that the page may write in this run; empty at start, nothing is ever removed.
// The dialog service adds a chosen file, the file service checks against it.
class WriteAllowList {
 public:
  void allow(std::string path);
  bool allows(const std::string& path) const;
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

inline constexpr std::string_view kFileServiceName = "fs";
inline constexpr std::string_view kDialogServiceName = "dialog";

// Open file handles of the page: handle -> file descriptor, closed when released. The page may
// hold at most kMaxOpenHandles at once, far fewer than the process may open, so that a page that
// never releases its handles still leaves the saves their descriptors.
class FileHandles {
 public:
  static constexpr std::size_t kMaxOpenHandles = 64;

  FileHandles() = default;
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;
  ~FileHandles();
  // The new handle for `fd`, or nullopt when kMaxOpenHandles are open (the caller keeps `fd`).
  std::optional<std::uint32_t> add(int fd);
  // A duplicate of the handle's descriptor for one use (the caller closes it), or -1.
  int borrow(std::uint32_t handle) const;
  bool close(std::uint32_t handle);
  bool empty() const;
  bool full() const;

 private:
  mutable std::mutex lock_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, int> fds_;
};

struct FileServiceState {
  std::shared_ptr<WriteAllowList> allowed;
  FileHandles open_files;
  const Disk* disk = &system_disk();
};

struct DialogServiceState {
  std::shared_ptr<WriteAllowList> allowed;
};

// Both set-up steps need the WriteAllowList that the application puts into the states first.
Service file_service();
Service dialog_service();

// The shell's core services, in the order in which the application adds them.
const std::vector<std::string>& core_service_names();

}  // namespace marquill
