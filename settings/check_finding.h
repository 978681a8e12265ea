#pragma once

#include <string>
#include <string_view>
#include <utility>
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

// A finding about a settings key (or none) that no file line locates.
inline Finding MakeFinding(Verdict verdict, std::string key, std::string text) {
  return {verdict, "", 0, std::move(key), std::move(text)};
}

// Findings of each verdict about a settings key (or none), as the checks
// write them.
inline Finding Ok(std::string key, std::string text) {
  return MakeFinding(Verdict::kOk, std::move(key), std::move(text));
}
inline Finding Warning(std::string key, std::string text) {
  return MakeFinding(Verdict::kWarning, std::move(key), std::move(text));
}
inline Finding Problem(std::string key, std::string text) {
  return MakeFinding(Verdict::kProblem, std::move(key), std::move(text));
}

// The verdict as the output names it: "ok", "warning", "problem".
constexpr std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kWarning:
      return "warning";
    case Verdict::kProblem:
      return "problem";
  }
  return "problem";
}

// A value as a finding's text shows it, in double quotes.
// (Appended: GCC 12 at -O3 takes "\"" + std::string for an overlapping copy.)
inline std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  return quoted;
}

}  // namespace backup
