#include "file_service.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "glib_ptr.h"
#include "json_read.h"

namespace marquill {
namespace {

constexpr int kMaxLinks = 40;
constexpr std::string_view kUnsafePath =
    "path not allowed: cannot traverse directory, rewrite the path without the use of `../`";

std::vector<std::string> split_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string join_parts(bool absolute, const std::vector<std::string>& parts) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

std::string current_folder() {
  GCharPtr cwd(g_get_current_dir());
  return cwd.get();
}

// Known base folders of `baseDir`; null where the desktop names none.
const char* base_folder(const std::string& name) {
  if (name == "Home") return g_get_home_dir();
  if (name == "Temp") return g_get_tmp_dir();
  if (name == "Cache") return g_get_user_cache_dir();
  if (name == "Config") return g_get_user_config_dir();
  if (name == "Data") return g_get_user_data_dir();
  if (name == "Desktop") return g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "Document") return g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "Audio") return g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "Video") return g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
  return nullptr;
}

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  unsigned mode = 0666;  // the creation mask takes its share, as for any created file
  std::string base_dir;  // the folder itself, empty for none

  // Create-and-truncate: the content is replaced as a whole.
  bool replaces() const { return !append && !create_new; }
};

bool read_bool(const nlohmann::json& obj, const char* key, bool& out, std::string& why) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) {
    why = std::string("`") + key + "` must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// The options header as write options; false with the reason when it does not fit.
bool read_write_options(const std::string& text, WriteOptions& options, std::string& why) {
  auto read = read_json_strict(text);
  if (auto* reason = std::get_if<std::string>(&read)) {
    why = *reason;
    return false;
  }
  const nlohmann::json& obj = std::get<nlohmann::json>(read);
  if (!obj.is_object()) {
    why = "write options must be an object";
    return false;
  }
  if (!read_bool(obj, "append", options.append, why) || !read_bool(obj, "create", options.create, why) ||
      !read_bool(obj, "createNew", options.create_new, why)) {
    return false;
  }
  if (auto it = obj.find("mode"); it != obj.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 07777) {
      why = "`mode` must be permission bits from 0 to 0o7777";
      return false;
    }
    options.mode = it->get<unsigned>();
  }
  if (auto it = obj.find("baseDir"); it != obj.end() && !it->is_null()) {
    const char* folder = it->is_string() ? base_folder(it->get<std::string>()) : nullptr;
    if (!folder) {
      why = "`baseDir` must name a known base folder";
      return false;
    }
    options.base_dir = folder;
  }
  return true;
}

bool is_url(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || text.substr(colon, 2) != ":/") return false;
  if (!g_ascii_isalpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A local path from a file: URL (no host or "localhost"), with its dot segments removed as a
// URL parser does; nullopt for anything else.
std::optional<std::string> url_to_path(std::string_view url) {
  if (url.find(':') != 4 || g_ascii_strncasecmp(url.data(), "file", 4) != 0) return std::nullopt;
  std::string_view rest = url.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && g_ascii_strcasecmp(std::string(host).c_str(), "localhost") != 0) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  std::vector<std::string> parts;
  for (std::string& part : split_parts(rest)) {
    std::string decoded = percent_decode(part);
    if (decoded == ".") continue;
    if (decoded == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (decoded.find('\0') != std::string::npos || decoded.find('/') != std::string::npos) return std::nullopt;
    parts.push_back(std::move(decoded));
  }
  return join_parts(true, parts);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A request's target after every check that comes before the disk is touched.
struct Target {
  std::string path;      // as the request gave it, decoded, converted and joined to baseDir
  std::string resolved;  // what the allow list matched
  WriteOptions options;
};

std::variant<Target, std::string> check_target(const WriteAllowList& allowed, const HostRequest& request) {
  const std::string* header = request.header("path");
  if (!header) return std::string("missing file path");
  std::string text = percent_decode(*header);
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string("path is not a valid UTF-8");

  const bool url = is_url(text);
  if (!url) {
    for (const std::string& part : split_parts(text)) {
      if (part == "..") return std::string(kUnsafePath);
    }
  }

  Target target;
  if (const std::string* opts = request.header("options")) {
    GCharPtr valid(g_utf8_make_valid(opts->data(), static_cast<gssize>(opts->size())));
    std::string opts_text = trimmed(valid.get());
    if (!opts_text.empty() && opts_text != "null" && opts_text != "undefined") {
      std::string why;
      if (!read_write_options(opts_text, target.options, why)) {
        return "invalid write file options " + opts_text + ": " + why;
      }
    }
  }

  if (url) {
    auto local = url_to_path(text);
    if (!local) return std::string("URL is not a valid path");
    target.path = std::move(*local);
  } else {
    target.path = std::move(text);
  }
  if (!target.options.base_dir.empty() && !g_path_is_absolute(target.path.c_str())) {
    target.path = target.options.base_dir + "/" + target.path;
  }

  auto resolved = resolve_path(target.path);
  if (!resolved || !allowed.allows(*resolved)) return "forbidden path: " + target.path;
  target.resolved = std::move(*resolved);
  return target;
}

// The content: raw bytes, or a JSON array of byte values when the body is JSON. nullopt
// for any other body.
std::optional<std::string> json_bytes(const std::string& body) {
  auto read = read_json_strict(body);
  const auto* value = std::get_if<nlohmann::json>(&read);
  if (!value || !value->is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(value->size());
  for (const auto& v : *value) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::nullopt;
    bytes += static_cast<char>(v.get<unsigned>());
  }
  return bytes;
}

bool is_json_body(const HostRequest& request) {
  const std::string* type = request.header("Content-Type");
  if (!type) return false;
  std::string media = trimmed(std::string_view(*type).substr(0, type->find(';')));
  return g_ascii_strcasecmp(media.c_str(), "application/json") == 0;
}

// Turns a JSON body into bytes in place, so the request still holds the one copy.
bool take_content(HostRequest& request) {
  if (!is_json_body(request)) return true;
  auto bytes = json_bytes(request.body);
  if (!bytes) return false;
  request.body = std::move(*bytes);
  return true;
}

// The system's description of the first failing write, or nullopt once every byte is written.
std::optional<std::string> write_all(const Disk& disk, int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = disk.write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    // Nothing taken and no error: asking again would only get the same.
    if (n == 0) return std::string("the system took no more bytes (write returned 0)");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::string open_failed(const std::string& path, int error_number) {
  return "failed to open file at path: " + path + " with error: " + os_error_text(error_number);
}

std::string write_failed(const std::string& path, const std::string& error) {
  return "failed to write bytes to file at path: " + path + " with error: " + error;
}

int open_in_place(const Target& t) {
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (t.options.append) flags |= O_APPEND;
  if (t.options.create || t.options.create_new) flags |= O_CREAT;
  if (t.options.create_new) flags |= O_EXCL;
  if (t.options.replaces()) flags |= O_TRUNC;
  int fd;
  do fd = ::open(t.resolved.c_str(), flags, t.options.mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the target itself with the request's options and writes the content into it.
std::optional<std::string> write_in_place(const Target& t, const std::string& content, const Disk& disk) {
  int fd = open_in_place(t);
  if (fd < 0) return open_failed(t.path, errno);
  auto err = write_all(disk, fd, content);
  if (::close(fd) != 0 && !err) err = os_error_text(errno);
  if (err) return write_failed(t.path, *err);
  return std::nullopt;
}

// A new file beside the target, created exclusively so two writes never share one.
int create_beside(const std::string& folder, unsigned mode, std::string& name) {
  for (;;) {
    std::uint8_t random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      if (errno == EINTR) continue;
      return -1;
    }
    GCharPtr hex(g_strdup_printf(".%02x%02x%02x%02x%02x%02x%02x%02x.marquill-write", random[0], random[1],
                                 random[2], random[3], random[4], random[5], random[6], random[7]));
    name = (folder == "/" ? "" : folder) + "/" + hex.get();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || (errno != EEXIST && errno != EINTR)) return fd;
  }
}

// Gives the new file the target's owner, group and permission bits; false when the system
// does not let it have all of them. The owner goes first, as changing it clears set-id bits.
bool take_over_identity(int fd, const struct stat& target) {
  (void)::fchown(fd, target.st_uid, target.st_gid);
  (void)::fchmod(fd, target.st_mode & 07777);
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_uid == target.st_uid && now.st_gid == target.st_gid &&
         (now.st_mode & 07777) == (target.st_mode & 07777);
}

// Replaces the content as a whole. Where it can, the content goes into a new file beside the
// target, which is flushed and renamed over it, so that a failure part-way leaves the old
// content. Where a new file could not stand in for the target, it is written in place: when
// the target is not a regular file, has other names (hard links) that a rename would leave
// with the old content, when no file can be made in its folder, or when the new file cannot
// have the target's owner, group and bits. nullopt on success, else the failure text.
std::optional<std::string> write_whole(const Target& t, const std::string& content, const Disk& disk) {
  struct stat st;
  bool exists = ::stat(t.resolved.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return open_failed(t.path, errno);
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) return write_in_place(t, content, disk);
  if (exists) {
    // The target's own permission decides, as opening it would.
    int probe = ::open(t.resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return open_failed(t.path, errno);
    ::close(probe);
  } else if (!t.options.create) {
    return open_failed(t.path, ENOENT);
  }

  const std::string folder = folder_of(t.resolved);
  std::string temp;
  int fd = create_beside(folder, exists ? 0600 : t.options.mode, temp);
  if (fd < 0) return write_in_place(t, content, disk);
  if (exists && !take_over_identity(fd, st)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return write_in_place(t, content, disk);
  }
  auto err = write_all(disk, fd, content);
  if (!err && disk.sync(fd) != 0) err = os_error_text(errno);
  if (::close(fd) != 0 && !err) err = os_error_text(errno);
  if (!err && ::rename(temp.c_str(), t.resolved.c_str()) != 0) err = os_error_text(errno);
  if (err) {
    ::unlink(temp.c_str());
    return write_failed(t.path, *err);
  }
  // The rename itself reaches the disk only with its folder; a file system that cannot flush
  // a folder says EINVAL. The target holds the new content by now, whatever the flush says.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  int flush_error = disk.sync(dir) != 0 ? errno : 0;
  ::close(dir);
  if (flush_error == 0 || flush_error == EINVAL) return std::nullopt;
  return "wrote file at path: " + t.path + ", but flushing its folder failed with error: " +
         os_error_text(flush_error);
}

}  // namespace

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string os_error_text(int error_number) {
  char buffer[256];
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string without_dot_parts(std::string_view path) {
  std::vector<std::string> parts;
  for (std::string& part : split_parts(path)) {
    if (part != ".") parts.push_back(std::move(part));
  }
  const bool absolute = !path.empty() && path.front() == '/';
  std::string out = join_parts(absolute, parts);
  return out.empty() && !path.empty() ? "." : out;
}

std::optional<std::string> resolve_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string start = path.front() == '/' ? path : current_folder() + "/" + path;
  std::deque<std::string> pending;
  for (std::string& part : split_parts(start)) pending.push_back(std::move(part));
  std::vector<std::string> done;
  int links = 0;
  bool missing = false;  // past the existing folders: the rest is taken as written
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    if (missing) continue;
    std::string here = join_parts(true, done);
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::nullopt;
      missing = true;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return std::nullopt;
      std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
      std::string_view link(target.data(), static_cast<std::size_t>(n));
      done.pop_back();
      if (!link.empty() && link.front() == '/') done.clear();
      auto parts = split_parts(link);
      pending.insert(pending.begin(), parts.begin(), parts.end());
    } else if (!S_ISDIR(st.st_mode) && !pending.empty()) {
      return std::nullopt;  // a file used as a folder
    }
  }
  return join_parts(true, done);
}

Answer write_file(FileServiceState& state, HostRequest request) {
  auto checked = check_target(*state.allowed, request);
  if (auto* failure = std::get_if<std::string>(&checked)) return error_answer(*failure);
  const Target& target = std::get<Target>(checked);
  if (!take_content(request)) return error_answer("unexpected invoke body");

  auto failure = target.options.replaces() ? write_whole(target, request.body, *state.disk)
                                           : write_in_place(target, request.body, *state.disk);
  if (failure) return error_answer(*failure);
  return ok_answer("null");
}

Answer open_file(FileServiceState& state, const HostRequest& request) {
  auto checked = check_target(*state.allowed, request);
  if (auto* failure = std::get_if<std::string>(&checked)) return error_answer(*failure);
  const Target& target = std::get<Target>(checked);
  const std::string too_many = "too many open file handles: at most " +
                               std::to_string(FileHandles::kMaxOpenHandles) +
                               " at once; close one with plugin:resources|close first";
  // Refused before the open, which may truncate; the add still holds the bound against a
  // concurrent open.
  if (state.open_files.full()) return error_answer(too_many);
  int fd = open_in_place(target);
  if (fd < 0) return error_answer(open_failed(target.path, errno));
  auto handle = state.open_files.add(fd);
  if (!handle) {
    ::close(fd);
    return error_answer(too_many);
  }
  return ok_answer(std::to_string(*handle));
}

Answer write_handle(FileServiceState& state, HostRequest request) {
  const std::string* rid = request.header("rid");
  std::uint64_t handle = 0;
  if (!rid || !g_ascii_string_to_unsigned(rid->c_str(), 10, 1, UINT32_MAX, &handle, nullptr)) {
    return error_answer("bad resource id");
  }
  if (!take_content(request)) return error_answer("unexpected invoke body");
  int fd = state.open_files.borrow(static_cast<std::uint32_t>(handle));
  if (fd < 0) return error_answer("bad resource id");
  auto err = write_all(*state.disk, fd, request.body);
  ::close(fd);
  if (err) return error_answer("failed to write bytes to file with error: " + *err);
  return ok_answer(std::to_string(request.body.size()));
}

}  // namespace marquill
