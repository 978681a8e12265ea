#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/system_texts.h"

namespace backup {

// The system's text for a Windows error code ("Access is denied."), without
// its line end; "Unknown error" for a code the system has no text for.
// (`unsigned long` is DWORD, so this header needs no <windows.h>.)
std::string WindowsErrorText(unsigned long error);

// The one form of every failure text on Windows: "<operation> <subject>:
// <error text> (<code>)", or "<operation> <subject>: <call>: <error text>
// (<code>)" when the operation makes several calls and the failing one must
// be named. Callers pass the code GetLastError gave right after the call.
Failure WindowsFailure(std::string_view operation, std::string_view subject, unsigned long error);
Failure WindowsFailure(std::string_view operation, std::string_view subject, std::string_view call,
                       unsigned long error);

// `text` in UTF-16 for handing to the system, after RequireNoNul.
std::wstring WideForSystem(std::string_view operation, std::string_view subject,
                           std::string_view text, std::string_view what);

}  // namespace backup
