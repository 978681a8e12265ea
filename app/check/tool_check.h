#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The two sqlcmd programs Microsoft ships, told apart by the usage text of
// `sqlcmd -?`: the ODBC one opens it with "Microsoft (R) SQL Server Command
// Line Tool" and a line "Version 15.0.2000.5 NT"; the Go one (go-mssqldb)
// with "sqlcmd: Install/Create/Query SQL Server, Azure SQL, and Tools" and a
// line "Version: 1.8.0".
enum class SqlcmdKind { kOdbc, kGo, kUnknown };

struct SqlcmdIdentity {
  SqlcmdKind kind = SqlcmdKind::kUnknown;
  std::string version;  // as the usage text gives it; empty when it gives none

  bool operator==(const SqlcmdIdentity&) const = default;
};

SqlcmdIdentity IdentifySqlcmd(std::string_view usage);

struct ToolVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  auto operator<=>(const ToolVersion&) const = default;
};

// The version that the first line of `curl --version` names ("curl 7.88.1
// (x86_64-pc-linux-gnu) libcurl/7.88.1 ..."); none when that line is not of
// this form. A missing patch number counts as 0.
std::optional<ToolVersion> CurlVersion(std::string_view versionText);

// The oldest curl that knows the upload's "--rate"; an older one ignores it
// with a warning and sends a split set's volumes without the pause.
inline constexpr ToolVersion kCurlWithRate{7, 84, 0};

// The programs the backup starts, each found as the backup finds it and
// asked who it is, without doing any work. Each check returns at least one
// finding and never throws.

// sqlcmd on the search path, and which of the two answers; `started`:
// whether it could be started at all.
struct SqlcmdCheck {
  Findings findings;
  bool started = false;
};
SqlcmdCheck CheckSqlcmd(Platform& platform);
// Windows PowerShell with Compress-Archive, unless the settings have WinRAR
// make every archive.
Findings CheckPowerShell(Platform& platform, const SettingsStore& settings);
// WinRAR where the archive stage looks for it, when the settings or the
// size of the last backup need it.
Findings CheckWinRar(Platform& platform, const SettingsStore& settings);
// curl and its version, when "telegrambackup" is on.
Findings CheckCurl(Platform& platform, const SettingsStore& settings);

}  // namespace backup
