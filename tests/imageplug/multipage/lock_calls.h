// The lock calls (fcntl's record locks and flock) the test program has made so far.
#pragma once

#include <atomic>

namespace locktest {

std::atomic<long>& LockCalls();

}  // namespace locktest
