#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/destination.h"
#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// Exit statuses of the preflight program.
inline constexpr int kPreflightPassed = 0;  // no problem; warnings allowed
inline constexpr int kPreflightFoundProblem = 1;
inline constexpr int kPreflightUsageError = 2;

struct PreflightOptions {
  bool help = false;
  bool version = false;
  bool sendTestMail = false;
  bool sendTestMessage = false;
  // The first argument that is none of the options; the program then does
  // nothing else.
  std::optional<std::string> unknown;
};

PreflightOptions ParsePreflightOptions(const std::vector<std::string>& arguments);

// The checks that reach beyond the programs the backup starts: the settings
// files line by line, SQL Server, the backup folder and each destination of
// the night's set. Each returns its findings and never throws.
class PreflightChecks {
 public:
  virtual ~PreflightChecks() = default;
  virtual Findings SettingsFiles() = 0;
  virtual Findings SqlServer(const SettingsStore& settings) = 0;
  virtual Findings Folders(const SettingsStore& settings) = 0;
  // The check of one destination (Destinations()), asked for only when the
  // settings use it; `sendTest`: its test option was given.
  virtual Findings Check(const Destination& destination, const SettingsStore& settings,
                         bool sendTest) = 0;
  // What that check reaches beyond this computer, without a secret ("S3 at
  // <address>"); empty when it reaches nothing or the settings name nothing.
  virtual std::string Reached(const Destination& destination, const SettingsStore& settings) = 0;
};

// One output line of a finding: its verdict, then where it is ("settings.txt:12",
// the file's name alone), the key and the text:
//   problem  settings.txt:12 verifybackup: "Yes" reads as off; write Y to turn it on
std::string FormatFinding(const Finding& finding);

// The last line: how many findings of each verdict.
std::string FormatSummary(const Findings& findings);

// The columns before a finding's text: its verdict word, padded.
inline constexpr std::size_t kFindingIndent = 9;

// `line` as lines of at most `columns` characters, broken at spaces only,
// every line after the first indented by `indent` spaces: a word longer than
// a line stands whole on its own, so that no name or command is cut. The
// line itself when it fits.
std::vector<std::string> WrappedLines(std::string_view line, std::size_t columns,
                                      std::size_t indent);

// The preflight program: reads the options, then the settings as the backup
// does, runs every check in its order and writes one line per finding and a
// summary to standard output, each through OutgoingText, so no secret of
// the settings is ever printed. Returns the exit status.
int RunPreflight(Platform& platform, PreflightChecks& checks,
                 const std::vector<std::string>& arguments, std::string_view version);

}  // namespace backup
