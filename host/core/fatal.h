// Fatal stops: one report on standard error (the thread and the source position, then the
// message), then an abort. Nothing is unwound or retried.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marquill {

// Where a fatal stop was called; defaults to the caller's position.
struct SourcePosition {
  const char* file;
  int line;
  static SourcePosition current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {file, line};
  }
};

// A failure value with two renderings: the debug text names its kind and every detail
// (`GError { domain: …, code: 1, message: "…" }`), the display text is the message alone.
class Error {
 public:
  Error(std::string kind, std::vector<std::pair<std::string, std::string>> details, std::string message)
      : kind_(std::move(kind)), details_(std::move(details)), message_(std::move(message)) {}

  const std::string& kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::string debug_text() const;
  const std::string& display_text() const { return message_; }

 private:
  std::string kind_;
  // Rendered as written, in order; quote text values with quoted().
  std::vector<std::pair<std::string, std::string>> details_;
  std::string message_;
};

// An operating-system error number: `SystemError { errno: EAGAIN, code: 11, message: "…" }`.
Error system_error(int error_number);

// A double-quoted text with backslash escapes, as debug texts show their text values.
std::string quoted(std::string_view text);

// The name fatal reports give the calling thread: "main" on the process's first thread (whose
// system name stays the program's name), otherwise the thread's own name.
std::string current_thread_name();

// The two report lines, each ending in a newline.
std::string fatal_report(std::string_view thread, SourcePosition where, std::string_view message);

// Writes all bytes, again after interruptions and short writes; safe in a signal handler.
void write_fully(int fd, const char* data, std::size_t size);

[[noreturn]] void fatal(std::string_view message, SourcePosition where = SourcePosition::current());

}  // namespace marquill
