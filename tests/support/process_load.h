// The process's thread count, a thread's CPU time and a busy machine, for the tests and
// benchmarks that check how calls behave on threads and under load. Header-only.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tntest {

// Whether the thread `id` of this process has begun to exit. A thread that has just been
// joined is still listed for a moment, with the kernel's exiting flag set.
inline bool ThreadExiting(long id) {
  constexpr unsigned long kExiting = 0x4;  // the kernel's PF_EXITING
  const std::string path = "/proc/self/task/" + std::to_string(id) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return true;  // gone already
  char line[1024] = {0};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* p = read ? std::strrchr(line, ')') : nullptr;
  if (p == nullptr) return false;
  // After the name: state, parent, group, session, terminal, terminal group, flags.
  char state = 0;
  long parent = 0, group = 0, session = 0, terminal = 0, terminalGroup = 0;
  unsigned long flags = 0;
  if (std::sscanf(p + 1, " %c %ld %ld %ld %ld %ld %lu", &state, &parent, &group, &session,
                  &terminal, &terminalGroup, &flags) != 7)
    return false;
  return (flags & kExiting) != 0;
}

// The ids of this process's live threads now (those not exiting), in order. While a thread
// leaves the list the kernel may end a listing early and pass over a live thread, so the
// list is read until two readings agree.
inline std::vector<long> ThreadIds() {
  const auto reading = [] {
    std::vector<long> ids;
    if (DIR* d = opendir("/proc/self/task")) {
      while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') ids.push_back(std::strtol(e->d_name, nullptr, 10));
      closedir(d);
    }
    ids.erase(std::remove_if(ids.begin(), ids.end(), ThreadExiting), ids.end());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  std::vector<long> ids = reading();
  for (int i = 0; i < 1000; ++i) {
    std::vector<long> again = reading();
    if (again == ids) break;
    ids = std::move(again);
  }
  return ids;
}

// Live threads of this process now.
inline int ThreadCount() { return static_cast<int>(ThreadIds().size()); }

// How many of `now` are not in `before` (both in order).
inline int NewThreads(const std::vector<long>& before, const std::vector<long>& now) {
  int n = 0;
  for (long id : now)
    if (!std::binary_search(before.begin(), before.end(), id)) ++n;
  return n;
}

// CPU time the calling thread has used, in seconds. Unlike the wall clock it does not grow
// while the thread waits for a core, so a bound on it holds on a machine of any load.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A busy shell loop on every core while alive, stopped (by the ids it was given) when the
// object goes.
class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      char sh[] = "/bin/sh", c[] = "-c", loop[] = "while :; do :; done";
      char* argv[] = {sh, c, loop, nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace tntest
