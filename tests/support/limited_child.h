// Writes under a full volume: a child process that alone takes a file size limit (SIGXFSZ
// ignored, so that a write past the limit fails with EFBIG as on a full disk), for the tests of
// what a failed write leaves behind. Header-only, for gtest programs.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define TN_LIMITED_CHILD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TN_LIMITED_CHILD_ASAN 1
#endif
#endif
#ifdef TN_LIMITED_CHILD_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace tntest {

// Bytes at this position and beyond cannot be written to any file the process writes
// (RLIM_INFINITY lifts the limit); false when the limit cannot be set.
inline bool LimitFileSize(rlim_t limit) {
  struct rlimit r;
  if (getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
  r.rlim_cur = limit;
  return setrlimit(RLIMIT_FSIZE, &r) == 0;
}

// The temporary files that writes left in folder (names starting ".tn"), a line "left: NAME"
// each.
inline std::string LeftIn(const std::string& folder) {
  std::string left;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir))
      if (std::string(e->d_name).rfind(".tn", 0) == 0) left += std::string("left: ") + e->d_name + "\n";
    closedir(dir);
  }
  return left;
}

// Runs body in a child process and answers what it answered (what went wrong, one line each;
// empty when nothing did), or a line telling how the child failed: an exception, a leak, a
// crash. The limit is the child's to set with LimitFileSize.
inline std::string InLimitedChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe\n";
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "no child\n";
  if (child == 0) {
    close(pipeEnds[0]);
    signal(SIGXFSZ, SIG_IGN);
    std::string failures;
    try {
      failures = body();
    } catch (const std::exception& e) {
      failures += std::string("exception: ") + e.what() + "\n";
    }
    for (size_t done = 0; done < failures.size();) {
      const ssize_t n = write(pipeEnds[1], failures.data() + done, failures.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(pipeEnds[1]);
    // _exit skips the handlers that exit would run (they remove the parent's files) and with
    // them LeakSanitizer's check: a leak makes the child end with a failure status here.
#ifdef TN_LIMITED_CHILD_ASAN
    __lsan_do_leak_check();
#endif
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string failures;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) break;
    failures.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    failures += "the child ended with status " + std::to_string(status) + "\n";
  return failures;
}

}  // namespace tntest
