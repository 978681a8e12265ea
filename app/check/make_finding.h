#pragma once

#include <string>
#include <utility>

#include "settings/check_finding.h"

namespace backup {

// A finding about a settings key (or none) that no file line locates.
inline Finding MakeFinding(Verdict verdict, std::string key, std::string text) {
  return {verdict, "", 0, std::move(key), std::move(text)};
}

}  // namespace backup
