#pragma once

#include <string>
#include <vector>

namespace backup {

// What one check of the preflight program found.
enum class Verdict { kOk, kWarning, kProblem };

struct Finding {
  Verdict verdict = Verdict::kOk;
  std::string file;  // the settings file's Windows path, or empty
  int line = 0;      // 1-based line in `file`; 0: none
  std::string key;   // the settings key it is about, or empty
  // What was found and, for a warning or problem, what to do: one line,
  // no secret.
  std::string text;
};

using Findings = std::vector<Finding>;

}  // namespace backup
