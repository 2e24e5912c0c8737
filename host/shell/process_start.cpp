#include "process_start.h"

#include "../core/fatal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace marquill::shell {
namespace {

void reopen_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since the lower ones are open by now.
    int opened = open("/dev/null", O_RDWR);
    if (opened != fd) std::abort();
  }
}

// The main thread's stack, recorded at start; a fault just below its low end is an overflow.
std::uintptr_t stack_low = 0;
std::uintptr_t guard_span = 0;

void on_fault(int sig, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (stack_low != 0 && addr < stack_low + guard_span && addr + guard_span >= stack_low) {
    static const char report[] = "\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n";
    write_fully(STDERR_FILENO, report, sizeof report - 1);
    std::abort();
  }
  // Any other fault: let it happen again without this handler, as a plain crash.
  signal(sig, SIG_DFL);
}

void watch_main_stack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  stack_low = reinterpret_cast<std::uintptr_t>(addr);
  guard_span = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) * 16;

  // The handler cannot run on the stack that has just run out.
  static char alternate[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alternate;
  ss.ss_size = sizeof alternate;
  if (sigaltstack(&ss, nullptr) != 0) return;
  struct sigaction sa{};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace

void start_process() {
  reopen_standard_descriptors();
  signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails with EFBIG, which the file service answers and
  // cleans up after, instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  watch_main_stack();
}

}  // namespace marquill::shell
