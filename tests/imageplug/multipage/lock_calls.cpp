// Counts the lock calls (fcntl's record locks and flock) this test program makes, passing each
// on to the system as the C library would.
#include "imageplug/multipage/lock_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace locktest {

std::atomic<long>& LockCalls() {
  static std::atomic<long> calls{0};
  return calls;
}

}  // namespace locktest

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list list;
  va_start(list, cmd);
  void* argument = va_arg(list, void*);
  va_end(list);
  switch (cmd) {
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
      ++locktest::LockCalls();
      break;
    default:
      break;
  }
  return static_cast<int>(syscall(SYS_fcntl, fd, cmd, argument));
}

extern "C" int flock(int fd, int operation) {
  ++locktest::LockCalls();
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}
