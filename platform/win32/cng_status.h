#pragma once
// Windows only.

#include "platform/win32/api.h"
// After <windows.h>, whose types it uses.
#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "platform/failure.h"

namespace backup {

// BCrypt's results are NTSTATUS values: negative ones are failures, named by
// the call and the status.
inline void CheckCngStatus(NTSTATUS status, const char* call) {
  if (status < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw Failure(std::string(call) + ": CNG failed (status " + code + ")");
  }
}

}  // namespace backup
