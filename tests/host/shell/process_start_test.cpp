// The process start: closed standard descriptors, broken pipes, the file-size limit, a main-thread
// stack overflow.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/process_start.h"

namespace marquill::test {
namespace {

bool is_null_device(int fd) {
  char target[PATH_MAX] = {};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 && std::string(target, static_cast<std::size_t>(n)) == "/dev/null";
}

TEST(ProcessStart, ReopensClosedStandardDescriptorsAndIgnoresBrokenPipes) {
  auto start_with_closed_descriptors = [] {
    close(0);
    close(2);
    shell::start_process();
    raise(SIGPIPE);
    std::_Exit(is_null_device(0) && is_null_device(2) && fcntl(1, F_GETFD) != -1 && !is_null_device(1) ? 0 : 1);
  };
  EXPECT_EXIT(start_with_closed_descriptors(), ::testing::ExitedWithCode(0), "");
}

// Exit code 0 only when the write past the limit came back as EFBIG, the process still there.
TEST(ProcessStart, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  auto write_past_the_limit = [] {
    shell::start_process();
    FILE* file = std::tmpfile();
    if (!file) std::_Exit(2);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    const std::string bytes(8192, 'x');
    ssize_t first = write(fileno(file), bytes.data(), bytes.size());
    ssize_t second = write(fileno(file), bytes.data(), bytes.size());
    std::_Exit(first == 4096 && second == -1 && errno == EFBIG ? 0 : 1);
  };
  EXPECT_EXIT(write_past_the_limit(), ::testing::ExitedWithCode(0), "");
}

// Not a tail call, and too big a frame to be folded away.
int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the recursion only ends in the overflow
  return recurse(depth + 1) + frame[0];
}

TEST(ProcessStart, ReportsAMainThreadStackOverflowBeforeAborting) {
  auto overflow = [] {
    shell::start_process();
    std::_Exit(recurse(0));
  };
  EXPECT_EXIT(overflow(), ::testing::KilledBySignal(SIGABRT),
              ::testing::StrEq("\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n"));
}

TEST(ProcessStart, OtherFaultsStayPlainCrashes) {
  auto fault = [] {
    shell::start_process();
    volatile std::uintptr_t address = 16;
    std::_Exit(*reinterpret_cast<volatile int*>(address));
  };
  EXPECT_EXIT(fault(), ::testing::KilledBySignal(SIGSEGV), ::testing::StrEq(""));
}

}  // namespace
}  // namespace marquill::test
