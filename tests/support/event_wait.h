#pragma once

#include <chrono>
#include <thread>

namespace backup::testing {

// How long ctest lets one test run ("timeout" of the test presets in
// CMakePresets.json).
inline constexpr int kTestTimeLimitSeconds = 300;

// The longest a test waits for something that a working system brings
// about (a record arriving, a process ending): far above what a normal run
// takes even on a small, busy machine, which may make seconds of a
// fraction of one, and below the test's own limit, so that a wait in vain
// ends the test with its own message rather than ctest's kill. No test
// takes a wait that ran out for a sign that something did not happen: that
// is shown by an event (the process that would have done it has ended).
inline constexpr std::chrono::seconds kEventWaitLimit{kTestTimeLimitSeconds * 4 / 5};

// Waits until `happened()` holds, looking every 10 ms, for at most
// kEventWaitLimit. Gives whether it held.
template <typename Happened>
bool WaitUntil(Happened&& happened) {
  const auto giveUp = std::chrono::steady_clock::now() + kEventWaitLimit;
  while (!happened()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace backup::testing
