#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>

namespace backup::testing {

// A clock `offset` away from this machine's, for the checks that compare
// the computer's clock with the Date of a service's answer. The service
// stamps its Date at some moment between the clock's making and its last
// read, so the skew a check sees is not `offset` itself but lies between
// `offset` and `offset` plus the time the check took, which a busy machine
// can stretch past a minute boundary.
class OffsetClock {
 public:
  using Moment = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

  explicit OffsetClock(std::chrono::seconds offset)
      : offset_(offset), made_(Real()), lastRead_(made_) {}

  Moment operator()() {
    lastRead_ = Real();
    return lastRead_ + offset_;
  }

  // `line` with its "<n> minutes" written "<minutes>", once <n> is a count
  // the check could have shown: the whole minutes of the skew for a Date
  // anywhere between the clock's making and its last read.
  std::string MinutesChecked(const std::string& line) const {
    static const std::regex kMinutes("([0-9]+) minutes?");
    std::smatch found;
    if (!std::regex_search(line, found, kMinutes)) {
      ADD_FAILURE() << "no minutes in: " << line;
      return line;
    }
    using std::chrono::minutes;
    using std::chrono::seconds;
    const seconds earliest = offset_;                      // a Date at the last read
    const seconds latest = offset_ + (lastRead_ - made_);  // a Date at the making
    const seconds least = earliest <= seconds{0} && latest >= seconds{0}
                              ? seconds{0}
                              : std::min(std::chrono::abs(earliest), std::chrono::abs(latest));
    const seconds most = std::max(std::chrono::abs(earliest), std::chrono::abs(latest));
    const long long shown = std::stoll(found[1].str());
    EXPECT_GE(shown, std::chrono::floor<minutes>(least).count()) << line;
    EXPECT_LE(shown, std::chrono::floor<minutes>(most).count()) << line;
    return found.prefix().str() + "<minutes>" + found.suffix().str();
  }

 private:
  static Moment Real() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  }

  std::chrono::seconds offset_;
  Moment made_;
  Moment lastRead_;
};

}  // namespace backup::testing
