#include "app/check/preflight.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/backup_run.h"
#include "app/check/heartbeat_check.h"
#include "app/check/tool_check.h"
#include "app/outgoing_text.h"
#include "distribution/destinations.h"
#include "platform/failure.h"
#include "platform/text/windows_path.h"
#include "settings/check_finding.h"
#include "settings/secret_settings.h"
#include "settings/settings_reader.h"

namespace backup {
namespace {

constexpr std::string_view kProgram = "backup-check";
constexpr std::string_view kSendTestMail = "--send-test-mail";
constexpr std::string_view kSendTestMessage = "--send-test-message";

constexpr std::string_view kHelp[] = {
    "Usage: backup-check [--send-test-mail] [--send-test-message]",
    "       backup-check --help | --version",
    "",
    "Checks what the night's backup needs, without dumping the database or sending an",
    "archive: the settings files D:\\korvalendium\\settings.txt and settingsdb.txt, SQL Server,",
    "the mail and Telegram accounts, the S3 bucket and the Azure container, the folders,",
    "the programs the backup starts (sqlcmd, PowerShell, WinRAR, curl) and the heartbeat",
    "address. It prints one line per finding, ok, warning or problem, and a summary; no",
    "secret of the settings is ever printed.",
    "",
    "  --send-test-mail     also send a short test mail from GmailUser to GmailTo",
    "  --send-test-message  also send a short test message to the Telegram chat TgChatId",
    "  --help               show this text",
    "  --version            show the program's version",
    "",
    "Nothing is sent without these two options, but for a small probe object that the S3",
    "and Azure checks write and remove where they may. Exit status: 0 when no check found",
    "a problem (warnings allowed), 1 when one did, 2 for an option it does not know.",
    "",
    "backup.exe takes no options: every start of it, \"--help\" too, is a backup run.",
};

// "3 problems", "1 warning", "no problem".
std::string Counted(std::size_t count, std::string_view noun) {
  if (count == 0) return "no " + std::string(noun);
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Prints every finding as it comes, so a slow check shows what went before,
// and keeps them for the summary.
class Report {
 public:
  Report(Platform& platform, const SettingsStore& secrets)
      : platform_(platform), outgoing_(secrets), width_(platform.OutputWidth()) {}

  void Add(Finding finding) {
    Print(FormatFinding(finding));
    findings_.push_back(std::move(finding));
  }
  void Add(Findings findings) {
    for (Finding& finding : findings) Add(std::move(finding));
  }
  // A line that is no finding: what a check is about to wait for, printed
  // before the wait.
  void Note(std::string_view text) { Print(text); }
  // A check that could not run: what it would have looked at stays unknown.
  void Skipped(std::string_view area) {
    Add(MakeFinding(Verdict::kWarning, "",
                    std::string(area) + " not checked: it needs the settings, which could not "
                                        "be read"));
  }

  int Finish() {
    Print(FormatSummary(findings_));
    for (const Finding& finding : findings_) {
      if (finding.verdict == Verdict::kProblem) return kPreflightFoundProblem;
    }
    return kPreflightPassed;
  }

 private:
  // On a console, a line wider than its window is broken at spaces under
  // the findings' indent (the window would break it anywhere, inside a path
  // or a command); the last column stays free, as a full line makes some
  // consoles add an empty one. A file or a pipe takes each line whole.
  void Print(std::string_view text) {
    const std::string line = outgoing_.Line(text);
    if (!width_ || *width_ <= static_cast<int>(kFindingIndent) + 1) {
      platform_.WriteOutputLine(line);
      return;
    }
    const auto columns = static_cast<std::size_t>(*width_ - 1);
    for (const std::string& part : WrappedLines(line, columns, kFindingIndent)) {
      platform_.WriteOutputLine(part);
    }
  }

  Platform& platform_;
  const OutgoingText outgoing_;
  const std::optional<int> width_;
  Findings findings_;
};

// The settings as the backup reads them: the main file, which must set
// LocalBackupDir, then the optional file on top.
struct LoadedSettings {
  SettingsStore settings;
  bool complete = false;
  Finding finding;
};

LoadedSettings Load(Platform& platform) {
  LoadedSettings loaded;
  // The file being read, which a failure is about.
  const char* reading = kMainSettingsPath;
  const auto problem = [&](std::string key, std::string text) {
    loaded.finding = {Verdict::kProblem, reading, 0, std::move(key), std::move(text)};
  };
  try {
    if (!LoadSettings(platform, kMainSettingsPath, loaded.settings)) {
      if (!platform.FileExists(kMainSettingsPath)) {
        problem("",
                "not found, so the backup stops with \"settings.txt missing or "
                "incomplete.\": write it, starting from settings.txt.example");
      } else {
        problem("LocalBackupDir",
                "not set in this file (the key's letter case counts), so the backup stops with "
                "\"settings.txt missing or incomplete.\": add LocalBackupDir=<folder>");
      }
      return loaded;
    }
    const bool merged = platform.FileExists(kOptionalSettingsPath);
    reading = kOptionalSettingsPath;
    MergeSettings(platform, kOptionalSettingsPath, loaded.settings);
    // A value holding a line feed (a file saved with LF line ends) stops the
    // backup before it makes a folder or starts a program: what the checks
    // would look at is no value the backup uses.
    if (const std::optional<std::string> key =
            KnownKeyWithLineFeed(loaded.settings, KnownSettingsKeys())) {
      SettingsStore optional;
      if (merged) MergeSettings(platform, kOptionalSettingsPath, optional);
      if (!optional.Exists(*key)) reading = kMainSettingsPath;
      // Appended: GCC 12 at -O2 takes "..." + std::string for an overlapping copy.
      std::string text = "holds a line feed, so the backup stops with \"Error: ";
      problem(*key, text.append(LineFeedCause(*key)).append("\""));
      return loaded;
    }
    loaded.complete = true;
    loaded.finding = {Verdict::kOk, kMainSettingsPath, 0, "",
                      merged ? "read, and settingsdb.txt after it" : "read (no settingsdb.txt)"};
  } catch (const std::exception& failure) {
    problem("", std::string("cannot be read, so the backup stops with \"Error: ") + failure.what() +
                    "\"");
  }
  return loaded;
}

// What the masks must know: every secret either file holds, also when the
// backup would stop before it read the second.
SettingsStore SecretsOf(Platform& platform, const LoadedSettings& loaded) {
  SettingsStore secrets = loaded.settings;
  if (!loaded.complete) {
    AttemptIgnoringFailure([&] { MergeSettings(platform, kOptionalSettingsPath, secrets); });
  }
  return secrets;
}

// A service that no setting uses is not checked; a test asked for anyway is
// a problem, as it was not sent.
Finding NotUsed(std::string_view service, std::string_view flag, std::string_view alert,
                bool testAsked, std::string_view option) {
  std::string text = std::string(service) + " not checked: " + std::string(flag) +
                     " is off and alertonfailure sends no " + std::string(alert);
  if (!testAsked) return MakeFinding(Verdict::kOk, std::string(flag), text);
  return MakeFinding(Verdict::kProblem, std::string(flag),
                     std::string(option) + " sent nothing: " + text + "; set the account up first");
}

// Whether the administrator asked for the test that `option` names.
bool TestAsked(const PreflightOptions& options, std::string_view option) {
  return (option == kSendTestMail && options.sendTestMail) ||
         (option == kSendTestMessage && options.sendTestMessage);
}

// Whether the files' check found a problem with the part's switch (on
// without what the part needs) or with one of its keys (a value the part
// cannot use).
bool ProblemWith(const Findings& files, const SwitchedPart& part) {
  return std::any_of(files.begin(), files.end(), [&](const Finding& finding) {
    if (finding.verdict != Verdict::kProblem) return false;
    if (finding.key == part.switchKey) return true;
    return std::any_of(part.keys.begin(), part.keys.end(),
                       [&](const SettingsKey& key) { return finding.key == key.name; });
  });
}

// The checks of the destinations told of at `place`, in the run's order. A
// destination that no setting uses adds no line, unless it names itself
// then: the output of settings without it stays as it was. One that is on
// with a problem the files' check found in its settings is not checked
// again: its check would stop at the same key, a second finding of one
// cause.
void CheckDestinations(PreflightChecks& checks, const PreflightOptions& options,
                       const SettingsStore& settings, const Findings& files, CheckPlace place,
                       Report& report) {
  for (const Destination& destination : Destinations()) {
    if (destination.checkPlace != place) continue;
    const std::optional<UnusedNote>& unused = destination.unused;
    const bool testAsked = unused && TestAsked(options, unused->testOption);
    if (destination.IsOn(settings) && ProblemWith(files, destination.settings)) {
      continue;
    }
    if (destination.IsChecked(settings)) {
      const std::string reached = checks.Reached(destination, settings);
      if (!reached.empty()) report.Note("checking " + reached + " ...");
      report.Add(checks.Check(destination, settings, testAsked));
    } else if (unused) {
      report.Add(NotUsed(unused->service, destination.settings.switchKey, unused->alert, testAsked,
                         unused->testOption));
    }
  }
}

void RunChecks(Platform& platform, PreflightChecks& checks, const PreflightOptions& options,
               const LoadedSettings& loaded, Report& report) {
  const SettingsStore& settings = loaded.settings;
  const Findings files = checks.SettingsFiles();
  // The frame's own word on reading the settings, unless the files' check
  // has said as much, or more, of that file.
  const bool told = std::any_of(files.begin(), files.end(), [&](const Finding& finding) {
    return finding.file == loaded.finding.file && finding.verdict >= loaded.finding.verdict;
  });
  report.Add(files);
  if (!told) report.Add(loaded.finding);
  // sqlcmd is asked first: one that cannot be started is told of once, in
  // the place of the SQL Server check, which would fail on it alike.
  SqlcmdCheck sqlcmd = CheckSqlcmd(platform);
  const bool sqlcmdTold = loaded.complete && !sqlcmd.started;
  if (loaded.complete) {
    report.Add(sqlcmd.started ? checks.SqlServer(settings) : sqlcmd.findings);
    CheckDestinations(checks, options, settings, files, CheckPlace::kWithTheServices, report);
    report.Add(checks.Folders(settings));
    CheckDestinations(checks, options, settings, files, CheckPlace::kAfterTheFolders, report);
  } else {
    report.Skipped("SQL Server");
    for (const Destination& destination : Destinations()) {
      if (destination.unused && destination.checkPlace == CheckPlace::kWithTheServices) {
        report.Skipped(destination.unused->service);
      }
    }
    report.Skipped("the folders");
  }
  if (!sqlcmdTold) report.Add(std::move(sqlcmd.findings));
  // Without settings PowerShell is checked as a run without a password
  // would use it.
  report.Add(CheckPowerShell(platform, loaded.complete ? settings : SettingsStore{}));
  if (loaded.complete) {
    report.Add(CheckWinRar(platform, settings));
    report.Add(CheckCurl(platform, settings));
    report.Add(CheckHeartbeat(settings));
  } else {
    for (const std::string_view area : {"WinRAR", "curl", "the heartbeat"}) report.Skipped(area);
  }
}

}  // namespace

PreflightOptions ParsePreflightOptions(const std::vector<std::string>& arguments) {
  PreflightOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == kSendTestMail) {
      options.sendTestMail = true;
    } else if (argument == kSendTestMessage) {
      options.sendTestMessage = true;
    } else {
      options.unknown = argument;
      break;
    }
  }
  return options;
}

std::string FormatFinding(const Finding& finding) {
  std::string line(VerdictWord(finding.verdict));
  line.resize(9, ' ');
  if (!finding.file.empty()) {
    line += WindowsFileName(finding.file);
    // Appended: GCC 12 at -O2 takes ":" + std::string for an overlapping copy.
    if (finding.line > 0) line.append(":").append(std::to_string(finding.line));
    line += " ";
  }
  if (!finding.key.empty()) line += finding.key + ": ";
  return line + finding.text;
}

std::vector<std::string> WrappedLines(std::string_view line, std::size_t columns,
                                      std::size_t indent) {
  const std::string margin(indent, ' ');
  std::vector<std::string> lines;
  std::string_view rest = line;
  for (std::string_view prefix;; prefix = margin) {
    const std::size_t room = columns > prefix.size() ? columns - prefix.size() : 1;
    // The last space before which the text fits, counting a UTF-8 sequence
    // as one column; else the first space at all.
    std::size_t used = 0;
    std::size_t fits = std::string_view::npos;
    std::size_t first = std::string_view::npos;
    std::size_t at = 0;
    for (; at < rest.size(); ++at) {
      if ((static_cast<unsigned char>(rest[at]) & 0xC0) == 0x80) continue;
      // Not within the verdict's padding: a finding's first line keeps
      // its first word beside the verdict.
      if (rest[at] == ' ' && at > 0 && prefix.size() + used >= indent) {
        if (used <= room) fits = at;
        if (first == std::string_view::npos) first = at;
      }
      ++used;
    }
    if (used <= room || first == std::string_view::npos) {
      lines.push_back(std::string(prefix) + std::string(rest));
      return lines;
    }
    const std::size_t cut = fits != std::string_view::npos ? fits : first;
    std::string_view piece = rest.substr(0, cut);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    lines.push_back(std::string(prefix) + std::string(piece));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return lines;
  }
}

std::string FormatSummary(const Findings& findings) {
  std::size_t counts[3] = {};
  for (const Finding& finding : findings) ++counts[static_cast<int>(finding.verdict)];
  std::string line = "summary  " + Counted(counts[static_cast<int>(Verdict::kProblem)], "problem") +
                     ", " + Counted(counts[static_cast<int>(Verdict::kWarning)], "warning") + ", " +
                     std::to_string(counts[static_cast<int>(Verdict::kOk)]) + " ok";
  return line;
}

int RunPreflight(Platform& platform, PreflightChecks& checks,
                 const std::vector<std::string>& arguments, std::string_view version) {
  const PreflightOptions options = ParsePreflightOptions(arguments);
  // These need no settings: their texts pass the same exit, knowing no secret.
  const OutgoingText plain{SettingsStore{}};
  if (options.unknown) {
    platform.WriteOutputLine(plain.Line(std::string(kProgram) + ": unknown option \"" +
                                        *options.unknown + "\"; " + std::string(kProgram) +
                                        " --help lists the options"));
    return kPreflightUsageError;
  }
  if (options.help) {
    for (const std::string_view line : kHelp) platform.WriteOutputLine(plain.Line(line));
    return kPreflightPassed;
  }
  if (options.version) {
    platform.WriteOutputLine(
        plain.Line(std::string(kProgram) + " version " + std::string(version)));
    return kPreflightPassed;
  }
  const LoadedSettings loaded = Load(platform);
  Report report(platform, SecretsOf(platform, loaded));
  RunChecks(platform, checks, options, loaded, report);
  return report.Finish();
}

}  // namespace backup
