#include "app/check/tool_check.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/backup_names.h"
#include "app/outgoing_text.h"
#include "platform/text/ascii.h"
#include "production/archive_creation.h"
#include "settings/check_finding.h"

namespace backup {
namespace {

constexpr std::string_view kOdbcBanner = "Microsoft (R) SQL Server Command Line Tool";
constexpr std::string_view kGoBanner = "sqlcmd: Install/Create/Query SQL Server";
// The most of a tool's own words that a finding quotes.
constexpr std::size_t kQuotedBytes = 200;

// The line of `text` that begins with `prefix`, without it, up to the end
// of the line; none when no line begins so.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view prefix) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
    start = end + 1;
  }
  return std::nullopt;
}

std::string_view FirstWord(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find(' '));
}

// The first line of what a tool printed that holds more than spaces, cut
// short: enough to say why, never the whole output.
std::string FirstLine(std::string_view output) {
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    if (line.find_first_not_of(' ') != std::string_view::npos) {
      return CutToBytes(line, kQuotedBytes);
    }
    start = end + 1;
  }
  return "";
}

Command Asking(std::string program, std::vector<std::string> arguments) {
  Command command;
  command.program = std::move(program);
  command.arguments = std::move(arguments);
  return command;
}

// Starts the program and waits for it; the failure's text when it cannot be
// started.
struct Answer {
  std::optional<CommandResult> result;
  std::string failure;
};
Answer Ask(Platform& platform, const Command& command) {
  try {
    return {platform.RunCommand(command, true), ""};
  } catch (const std::exception& failure) {
    return {std::nullopt, failure.what()};
  }
}

// Tenths of a MiB, rounded up, so that a size just over the limit never
// reads as the limit.
std::string MiB(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 1024 * 1024 - 1) / (1024 * 1024);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

constexpr std::string_view kWinRarPlaces =
    "next to the backup program, in C:\\Program Files\\WinRAR or in C:\\Program Files "
    "(x86)\\WinRAR";

}  // namespace

SqlcmdIdentity IdentifySqlcmd(std::string_view usage) {
  if (usage.find(kOdbcBanner) != std::string_view::npos) {
    return {SqlcmdKind::kOdbc, std::string(FirstWord(LineAfter(usage, "Version ").value_or("")))};
  }
  const std::optional<std::string_view> goVersion = LineAfter(usage, "Version: ");
  if (usage.find(kGoBanner) != std::string_view::npos || goVersion) {
    return {SqlcmdKind::kGo, std::string(FirstWord(goVersion.value_or("")))};
  }
  return {};
}

std::optional<ToolVersion> CurlVersion(std::string_view versionText) {
  if (!versionText.starts_with("curl ")) return std::nullopt;
  std::string_view number = versionText.substr(5);
  number = number.substr(0, number.find_first_of(" \r\n"));
  ToolVersion version;
  int* const parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t count = 0;
  const char* at = number.data();
  const char* const end = number.data() + number.size();
  while (count < 3 && at < end && IsAsciiDigit(*at)) {
    const auto [next, error] = std::from_chars(at, end, *parts[count]);
    if (error != std::errc()) return std::nullopt;
    ++count;
    at = next;
    if (at < end && *at == '.') ++at;
  }
  // "7.88.1", "8.5.0-DEV", "7.88": at least the major and minor numbers.
  if (count < 2) return std::nullopt;
  return version;
}

namespace {

// What `sqlcmd -?` says of which sqlcmd answered.
Findings IdentifiedSqlcmd(const Answer& answer) {
  const SqlcmdIdentity identity = IdentifySqlcmd(answer.result->output);
  const std::string version = identity.version.empty() ? "" : ", version " + identity.version;
  switch (identity.kind) {
    case SqlcmdKind::kOdbc:
      return {Ok("", "sqlcmd found: the ODBC sqlcmd" + version)};
    case SqlcmdKind::kGo:
      return {Warning("", "sqlcmd found: the Go sqlcmd (go-mssqldb)" + version +
                              "; the backup gives it the ODBC sqlcmd's options (-S, -E or -U, -b, "
                              "-x, -Q, SQLCMDPASSWORD), not all checked with this one: put the "
                              "ODBC sqlcmd first on the PATH, or make one backup by hand")};
    case SqlcmdKind::kUnknown:
      break;
  }
  return {Warning("",
                  "sqlcmd answers, but \"sqlcmd -?\" shows neither the ODBC nor the Go "
                  "sqlcmd's usage (\"" +
                      FirstLine(answer.result->output) +
                      "\"): make sure the sqlcmd first on the PATH is Microsoft's")};
}

}  // namespace

SqlcmdCheck CheckSqlcmd(Platform& platform) {
  const Answer answer = Ask(platform, Asking("sqlcmd", {"-?"}));
  if (!answer.result) {
    return {{Problem("", "sqlcmd cannot be started (" + answer.failure +
                             "): install Microsoft's sqlcmd and put its folder on the system "
                             "PATH")},
            false};
  }
  return {IdentifiedSqlcmd(answer), true};
}

Findings CheckPowerShell(Platform& platform, const SettingsStore& settings) {
  if (UsesOwnArchiver(settings)) {
    return {
        Ok("builtinzip",
           "PowerShell not needed: with builtinzip on, the backup writes every archive itself")};
  }
  if (IsFlagOn(settings, "password")) {
    return {Ok("password", "PowerShell not needed: with password on, WinRAR makes every archive")};
  }
  constexpr std::string_view kAsked = "Get-Command Compress-Archive";
  const Answer answer = Ask(platform, PowerShellCommand(std::string(kAsked)));
  if (!answer.result) {
    return {Problem("", "PowerShell cannot be started (" + answer.failure +
                            "): Windows PowerShell (powershell.exe) must be on the system PATH")};
  }
  if (answer.result->status == 0 &&
      answer.result->output.find("Compress-Archive") != std::string::npos) {
    return {Ok("", "PowerShell found, with Compress-Archive")};
  }
  // What was asked and what came back, so that another program answering
  // as powershell shows for what it is.
  const std::string printed = FirstLine(answer.result->output);
  return {Problem(
      "", "PowerShell has no Compress-Archive: \"" + std::string(kAsked) + "\" ended with status " +
              std::to_string(answer.result->status) +
              (printed.empty() ? " and printed nothing" : " and printed \"" + printed + "\"") +
              ": Windows PowerShell 5.0 or later has it")};
}

Findings CheckWinRar(Platform& platform, const SettingsStore& settings) {
  const std::optional<std::string> winRar = FindWinRar(platform, WinRarCandidates(platform));
  const std::string found = winRar ? "WinRAR found: " + *winRar : "";
  const std::string missing = "WinRAR is not " + std::string(kWinRarPlaces);
  if (UsesOwnArchiver(settings)) {
    const std::string encrypted =
        IsFlagOn(settings, "password") ? ", encrypted with AES-256 (WinZip's AE-2)" : "";
    return {Ok("builtinzip",
               "WinRAR not needed: with builtinzip on, the backup writes every archive itself, "
               "split into 40 MiB volumes when larger" +
                   encrypted)};
  }
  if (IsFlagOn(settings, "password")) {
    if (winRar) return {Ok("password", found + "; it makes the password-protected archives")};
    return {
        Problem("password", missing + ": with password on every archive needs it; install WinRAR")};
  }
  // The last run's backup tells how large tonight's will be.
  const std::string bakPath = DeriveBackupNames(settings, "").bakPath;
  std::optional<std::uint64_t> lastBytes;
  try {
    if (platform.FileExists(bakPath)) lastBytes = platform.FileLength(bakPath);
  } catch (const std::exception&) {
    // Not known, as without a last backup.
  }
  if (!lastBytes) {
    if (winRar) return {Ok("", found)};
    return {Warning("", missing +
                            ": a backup larger than 40 MiB needs it, and how large this "
                            "one is is not known yet (no " +
                            bakPath + "); install WinRAR unless the database stays small")};
  }
  const std::string last = "the last backup, " + bakPath + ", is " + MiB(*lastBytes);
  if (NeedsWinRar(settings, *lastBytes)) {
    if (winRar) return {Ok("", found + "; " + last + ", so WinRAR splits it into volumes")};
    return {Problem("", missing + ": " + last +
                            ", over 40 MiB, which only WinRAR archives; "
                            "install WinRAR")};
  }
  if (winRar) return {Ok("", found)};
  return {Ok("", "WinRAR not needed yet: " + last + "; a backup over 40 MiB will need it")};
}

Findings CheckCurl(Platform& platform, const SettingsStore& settings) {
  if (!IsFlagOn(settings, "telegrambackup")) {
    return {Ok("telegrambackup", "curl not needed: telegrambackup is off")};
  }
  // "-q" first, as the upload starts it: no .curlrc of the account is read.
  const Answer answer = Ask(platform, Asking("curl", {"-q", "--version"}));
  if (!answer.result) {
    return {Problem("telegrambackup",
                    "curl cannot be started (" + answer.failure +
                        "): Windows 10 1803 and later have C:\\Windows\\System32\\curl.exe; "
                        "elsewhere install curl and put its folder on the system PATH")};
  }
  const std::optional<ToolVersion> version = CurlVersion(answer.result->output);
  if (!version) {
    return {Warning("telegrambackup", "curl answers, but \"curl --version\" names no version (\"" +
                                          FirstLine(answer.result->output) +
                                          "\"): make sure the curl on the PATH is curl")};
  }
  const std::string named = "curl " + std::to_string(version->major) + "." +
                            std::to_string(version->minor) + "." + std::to_string(version->patch);
  if (*version < kCurlWithRate) {
    return {Warning("telegrambackup",
                    named + " is older than 7.84: it ignores the upload's --rate, so the volumes "
                            "of a split archive go without the pause Telegram's limits need and "
                            "some may be refused; install a newer curl")};
  }
  return {Ok("telegrambackup", named + " found")};
}

}  // namespace backup
