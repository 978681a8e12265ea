#pragma once

#include "platform/system_platform.h"

namespace backup::testing {

// The real platform over this machine's own files: on POSIX with no drive
// root, so that a test's paths ("/tmp/...") name what they say.
inline SystemPlatform RootPlatform() {
#ifdef _WIN32
  return SystemPlatform();
#else
  return SystemPlatform("/");
#endif
}

}  // namespace backup::testing
