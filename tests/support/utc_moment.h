#pragma once

#include <chrono>

namespace backup::testing {

// A moment in UTC written as its date and time, for the tests' SAS expiries
// and clocks.
inline std::chrono::sys_seconds UtcMoment(int y, unsigned m, unsigned d, int hh = 0, int mm = 0,
                                          int ss = 0) {
  using namespace std::chrono;
  return sys_seconds{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss};
}

}  // namespace backup::testing
