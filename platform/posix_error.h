#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/system_texts.h"

namespace backup {

// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int error);

// The one form of every failure text on POSIX: "<operation> <subject>: <error
// text>", or "<operation> <subject>: <call>: <error text>" when the operation
// makes several calls and the failing one must be named. Callers pass the
// error number saved right after the failing call.
Failure OsFailure(std::string_view operation, std::string_view subject, int error);
Failure OsFailure(std::string_view operation, std::string_view subject, std::string_view call,
                  int error);

}  // namespace backup
