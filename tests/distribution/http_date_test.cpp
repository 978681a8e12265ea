#include "distribution/storage/http_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace backup {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

SystemSeconds Moment(int y, unsigned m, unsigned d, int hour, int minute, int second) {
  return SystemSeconds{
             sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}} +
         std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
}

TEST(HttpDateTest, IsoUtcText) {
  EXPECT_EQ(IsoUtcText(Moment(2026, 12, 26, 2, 0, 5)), "2026-12-26T02:00:05Z");
  EXPECT_EQ(IsoUtcText(Moment(2028, 2, 29, 23, 59, 59)), "2028-02-29T23:59:59Z");
  EXPECT_EQ(IsoUtcText(Moment(1970, 1, 1, 0, 0, 0)), "1970-01-01T00:00:00Z");
}

TEST(HttpDateTest, MomentOfADateHeader) {
  EXPECT_EQ(HttpDateMoment("Sat, 19 Dec 2026 10:41:15 GMT"), Moment(2026, 12, 19, 10, 41, 15));
  EXPECT_EQ(HttpDateMoment("Tue, 29 Feb 2028 00:00:00 GMT"), Moment(2028, 2, 29, 0, 0, 0));
  for (const char* text : {"", "Sat, 19 Dec 2026 10:41:15 UTC", "Sat, 19 Foo 2026 10:41:15 GMT",
                           "Thu, 30 Feb 2026 10:41:15 GMT", "Sat, 19 Dec 2026 25:41:15 GMT",
                           "Saturday, 19-Dec-26 10:41:15 GMT", "Sat, 19 Dec 2026 10:41:1x GMT"}) {
    EXPECT_EQ(HttpDateMoment(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace backup
