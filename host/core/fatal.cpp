#include "fatal.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace marquill {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Error::debug_text() const {
  std::string out = kind_ + " { ";
  for (const auto& [name, value] : details_) out += name + ": " + value + ", ";
  return out + "message: " + quoted(message_) + " }";
}

Error system_error(int error_number) {
  const char* name = strerrorname_np(error_number);
  return Error("SystemError",
               {{"errno", name ? name : "unknown"}, {"code", std::to_string(error_number)}},
               std::strerror(error_number));
}

std::string current_thread_name() {
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return "main";
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

std::string fatal_report(std::string_view thread, SourcePosition where, std::string_view message) {
  std::string out = "thread '";
  out += thread;
  out += "' stopped at ";
  out += where.file;
  out += ':' + std::to_string(where.line) + ":\n";
  out += message;
  out += '\n';
  return out;
}

void write_fully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void fatal(std::string_view message, SourcePosition where) {
  // One write, so that the report is not interleaved with other threads' output.
  const std::string report = fatal_report(current_thread_name(), where, message);
  write_fully(STDERR_FILENO, report.data(), report.size());
  std::abort();
}

}  // namespace marquill
