#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace backup {

using SystemSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// This computer's clock, to the second: what the stages and checks that
// judge a time are given, unless a test gives another.
SystemSeconds SystemNow();

// The moment in UTC as ISO 8601 writes it, "2026-12-26T02:00:05Z" (what S3
// takes as an Object Lock retention date).
std::string IsoUtcText(SystemSeconds moment);

// The moment an HTTP Date header gives, "Sat, 19 Dec 2026 10:41:15 GMT"
// (the IMF-fixdate form, the one servers send); none for any other text.
std::optional<SystemSeconds> HttpDateMoment(std::string_view text);

}  // namespace backup
