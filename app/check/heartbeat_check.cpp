#include "app/check/heartbeat_check.h"

#include <string>
#include <string_view>

#include "app/heartbeat_address.h"
#include "platform/text/ascii.h"
#include "platform/text/web_address.h"
#include "settings/check_finding.h"

namespace backup {
namespace {

constexpr const char* kKey = "HeartbeatUrl";

Finding Heartbeat(Verdict verdict, std::string text) {
  return MakeFinding(verdict, kKey, std::move(text));
}

// The host part: from after "scheme://" to the first "/", "?" or "#".
std::string_view Authority(std::string_view address) {
  const std::size_t start = address.find("://") + 3;
  const std::size_t end = address.find_first_of("/?#", start);
  return address.substr(start, end == std::string_view::npos ? end : end - start);
}

}  // namespace

Findings CheckHeartbeat(const SettingsStore& settings) {
  const std::string& address = settings.Item(kKey);
  if (address.empty()) {
    return {Heartbeat(Verdict::kOk, "not set: no heartbeat is requested after a run")};
  }
  if (!IsWebAddress(address)) {
    return {Heartbeat(Verdict::kProblem,
                      "not an http:// or https:// address, so the backup ignores it and no "
                      "heartbeat goes out: write the ping address the service gives, "
                      "https://...")};
  }
  for (const char c : address) {
    if (c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return {Heartbeat(Verdict::kProblem,
                        "holds a space or a control character, which no web address has: "
                        "write the ping address exactly as the service gives it")};
    }
  }
  if (Authority(address).empty()) {
    return {Heartbeat(Verdict::kProblem,
                      "names no host after the scheme: write the ping "
                      "address the service gives, https://...")};
  }
  if (WebScheme(address) == "http") {
    return {Heartbeat(Verdict::kWarning,
                      "a plain http:// address: whoever sees the traffic (a proxy too) can read "
                      "it and report for this server; use the service's https:// address")};
  }
  return {Heartbeat(Verdict::kOk,
                    "an https:// address, requested after each run (with /fail after a failed "
                    "one); not requested now")};
}

}  // namespace backup
