#pragma once

#include <string>
#include <string_view>

namespace backup {

// Whether `address` is one the heartbeat requests: http:// or https://, in
// any letter case. Any other scheme is not a heartbeat: a file:// or smb://
// address would have the program touch something that is not a web service.
bool IsWebAddress(std::string_view address);

// The address that reports a failed run to a heartbeat service: `address`
// with "/fail" at the end of its path, before any "?query" or "#fragment"
// (https://hc-ping.com/uuid?x=1#f gives https://hc-ping.com/uuid/fail?x=1#f).
// An address without a path gets "/fail" as its path; a path that ends in
// "/" gets "fail", so the slash is not doubled. Every other byte stays as
// written: nothing is decoded, normalised or checked.
std::string HeartbeatFailAddress(std::string_view address);

}  // namespace backup
