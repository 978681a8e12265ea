#pragma once

#include <optional>
#include <string>
#include <utility>

namespace backup {

// How a distribution stage's copy of the night's set ended, in the words of
// the service or the system. Never holds a secret; the run passes it through
// its one exit for outgoing texts all the same.
struct CopyOutcome {
  // Why the copy did not arrive whole ("S3 answered 403 AccessDenied: ...");
  // none when every file arrived.
  std::optional<std::string> failure;
  // What an administrator must see to before a later night fails, though
  // this copy arrived ("the SAS token of AzureSasUrl expires on ...");
  // empty when nothing.
  std::string warning;

  static CopyOutcome Failed(std::string why) { return {std::move(why), ""}; }
};

}  // namespace backup
