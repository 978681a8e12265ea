#pragma once

#include <optional>
#include <string>

namespace backup {

// How a distribution stage's copy of the night's set ended: nothing when
// every file arrived, else why not, in the words of the service or the
// system ("S3 answered 403 AccessDenied: ..."). Never holds a secret; the
// run passes it through its one exit for outgoing texts all the same.
using CopyFailure = std::optional<std::string>;

}  // namespace backup
