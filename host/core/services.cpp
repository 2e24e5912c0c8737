#include "services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace marquill {

Service make_service(std::string name, std::function<std::optional<Error>(ServiceStates&)> setup,
                     SourcePosition where) {
  if (name == kCoreServiceName || name == kShellServiceName) {
    fatal("service name `" + name + "` is reserved by the shell", where);
  }
  return Service{std::move(name), {}, std::move(setup), {}};
}

void ServiceList::add(Service service) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Service& s) { return s.name == service.name; }),
                 entries_.end());
  entries_.push_back(std::move(service));
}

std::vector<std::string> ServiceList::names() const {
  std::vector<std::string> out;
  for (const Service& s : entries_) out.push_back(s.name);
  return out;
}

void WriteAllowList::allow(std::string path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (std::find(entries_.begin(), entries_.end(), path) == entries_.end()) entries_.push_back(std::move(path));
}

bool WriteAllowList::allows(const std::string& path) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::find(entries_.begin(), entries_.end(), path) != entries_.end();
}

std::size_t WriteAllowList::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

FileHandles::~FileHandles() {
  for (const auto& [handle, fd] : fds_) ::close(fd);
}

std::optional<std::uint32_t> FileHandles::add(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fds_.size() >= kMaxOpenHandles) return std::nullopt;
  std::uint32_t handle = next_++;
  fds_[handle] = fd;
  return handle;
}

int FileHandles::borrow(std::uint32_t handle) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = fds_.find(handle);
  return it == fds_.end() ? -1 : ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

bool FileHandles::close(std::uint32_t handle) {
  int fd;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = fds_.find(handle);
    if (it == fds_.end()) return false;
    fd = it->second;
    fds_.erase(it);
  }
  ::close(fd);
  return true;
}

bool FileHandles::empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fds_.empty();
}

bool FileHandles::full() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fds_.size() >= kMaxOpenHandles;
}

namespace {

std::optional<Error> missing_allow_list(std::string_view service) {
  return Error("SetupError", {{"service", quoted(service)}}, "the write allow list is missing");
}

}  // namespace

Service file_service() {
  Service s = make_service(std::string(kFileServiceName), [](ServiceStates& states) -> std::optional<Error> {
    auto allowed = states.get<WriteAllowList>();
    if (!allowed) return missing_allow_list(kFileServiceName);
    auto state = std::make_shared<FileServiceState>();
    state->allowed = allowed;
    states.put(std::move(state));
    return std::nullopt;
  });
  s.operations = {"write_file", "open", "write"};
  return s;
}

Service dialog_service() {
  Service s = make_service(std::string(kDialogServiceName), [](ServiceStates& states) -> std::optional<Error> {
    auto allowed = states.get<WriteAllowList>();
    if (!allowed) return missing_allow_list(kDialogServiceName);
    states.put(std::make_shared<DialogServiceState>(DialogServiceState{allowed}));
    return std::nullopt;
  });
  // The open, message, ask and confirm dialogs are not granted, so the host has none of them.
  s.operations = {"save"};
  return s;
}

const std::vector<std::string>& core_service_names() {
  static const std::vector<std::string> names = {"path", "event", "window", "webview",
                                                 "app",  "resources", "image", "menu"};
  return names;
}

}  // namespace marquill
