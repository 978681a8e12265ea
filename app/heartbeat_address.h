#pragma once

#include <string>
#include <string_view>

namespace backup {

// The address that reports a failed run to a heartbeat service: `address`
// with "/fail" at the end of its path, before any "?query" or "#fragment"
// (https://hc-ping.com/uuid?x=1#f gives https://hc-ping.com/uuid/fail?x=1#f).
// An address without a path gets "/fail" as its path; a path that ends in
// "/" gets "fail", so the slash is not doubled. Every other byte stays as
// written: nothing is decoded, normalised or checked.
std::string HeartbeatFailAddress(std::string_view address);

}  // namespace backup
