#include "services.h"

#include <algorithm>

namespace marquill {

Service make_service(std::string name, std::function<std::optional<Error>(ServiceStates&)> setup,
                     SourcePosition where) {
  if (name == kCoreServiceName || name == kShellServiceName) {
    fatal("service name `" + name + "` is reserved by the shell", where);
  }
  return Service{std::move(name), {}, std::move(setup)};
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

namespace {

std::optional<Error> missing_allow_list(std::string_view service) {
  return Error("SetupError", {{"service", quoted(service)}}, "the write allow list is missing");
}

}  // namespace

Service file_service() {
  return make_service(std::string(kFileServiceName), [](ServiceStates& states) -> std::optional<Error> {
    auto allowed = states.get<WriteAllowList>();
    if (!allowed) return missing_allow_list(kFileServiceName);
    states.put(std::make_shared<FileServiceState>(FileServiceState{allowed, {}}));
    return std::nullopt;
  });
}

Service dialog_service() {
  return make_service(std::string(kDialogServiceName), [](ServiceStates& states) -> std::optional<Error> {
    auto allowed = states.get<WriteAllowList>();
    if (!allowed) return missing_allow_list(kDialogServiceName);
    states.put(std::make_shared<DialogServiceState>(DialogServiceState{allowed}));
    return std::nullopt;
  });
}

const std::vector<std::string>& core_service_names() {
  static const std::vector<std::string> names = {"path", "event", "window", "webview",
                                                 "app",  "resources", "image", "menu"};
  return names;
}

}  // namespace marquill
