#include "app/check/folder_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/windows_path.h"
#include "production/folder_room.h"

namespace backup {
namespace {

constexpr std::string_view kLocalKey = "LocalBackupDir";

constexpr std::string_view kSystemSid = "S-1-5-18";
constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
constexpr std::string_view kCreatorOwnerSid = "S-1-3-0";
// Every service's own account, "NT SERVICE\<service>", has a SID under this.
constexpr std::string_view kServiceSidPrefix = "S-1-5-80-";

// An "NT SERVICE" account of SQL Server's own: MSSQLSERVER, MSSQL$<name>.
bool IsSqlServerService(const FolderReader& reader) {
  if (std::string_view(reader.sid).substr(0, kServiceSidPrefix.size()) != kServiceSidPrefix) {
    return false;
  }
  const std::size_t separator = reader.name.find_last_of('\\');
  const std::string account = AsciiUpperCase(
      separator == std::string::npos ? reader.name : reader.name.substr(separator + 1));
  return account.rfind("MSSQL", 0) == 0;
}

class FolderCheck {
 public:
  FolderCheck(Platform& platform, const SettingsStore& settings)
      : platform_(platform), settings_(settings) {}

  Findings Run() {
    const std::string& local = settings_.Item(std::string(kLocalKey));
    if (local.empty()) {
      Add(Verdict::kProblem, kLocalKey,
          "LocalBackupDir is empty: write the backup folder's full path (D:\\Backup)");
    } else {
      CheckLocal(local);
    }
    return std::move(findings_);
  }

 private:
  void Add(Verdict verdict, std::string_view key, std::string text) {
    findings_.push_back({verdict, "", 0, std::string(key), std::move(text)});
  }

  // Runs one step; its failure is a problem finding with the failure's text.
  template <typename Step>
  void Attempt(std::string_view key, const std::string& what, Step&& step) {
    try {
      step();
    } catch (const std::exception& failure) {
      Add(Verdict::kProblem, key, what + ": " + failure.what());
    }
  }

  void CheckLocal(const std::string& local) {
    // Where the archives go: the folder, or, before the backup has made it,
    // its parent.
    std::optional<std::string> room;
    bool isFolder = false;
    Attempt(kLocalKey, local, [&] {
      if (platform_.DirectoryExists(local) && platform_.FileExists(local)) {
        Add(Verdict::kProblem, kLocalKey,
            local +
                " is a file, not a folder: the dump would fail; move the file away or name "
                "another folder in LocalBackupDir");
        return;
      }
      if (platform_.DirectoryExists(local)) {
        isFolder = true;
        room = local;
        CheckWritable(kLocalKey, local);
        return;
      }
      const std::string parent = ParentOf(local);
      if (parent.empty() || FolderThere(platform_, parent)) {
        if (!parent.empty()) room = DisplayFolder(parent);
        // A folder the backup makes takes what its parent passes on to new
        // folders, which commonly lets more accounts read than the backups
        // should have.
        Add(Verdict::kWarning, kLocalKey,
            local + " does not exist yet: the backup makes it on its first run" +
                (parent.empty() ? std::string() : " in " + DisplayFolder(parent)) +
                ", with the permissions a new folder gets there, which may let others read the "
                "backups: make it beforehand and allow only the accounts that need it (the "
                "guide's step 3)");
        return;
      }
      Add(Verdict::kProblem, kLocalKey,
          "neither " + local + " nor its parent " + DisplayFolder(parent) +
              " exists: the backup makes only the last folder and would end with \"Error: "
              "CreateDirectory\"; make " +
              DisplayFolder(parent) + " or correct LocalBackupDir");
    });
    if (!isFolder) {
      if (room) CheckRoom(kLocalKey, *room, std::nullopt);
      return;
    }
    CheckReaders(local);
    std::optional<LastArchive> last;
    Attempt(kLocalKey, "the archives in " + local + " could not be listed",
            [&] { last = FindLastArchive(platform_, local, settings_.Item("Database")); });
    CheckRoom(kLocalKey, local, last);
  }

  void CheckWritable(std::string_view key, const std::string& folder) {
    findings_.push_back(WritableFinding(platform_, key, folder));
  }

  void CheckRoom(std::string_view key, const std::string& folder,
                 const std::optional<LastArchive>& last) {
    Attempt(key, "the free space of " + DisplayFolder(folder) + " is not known",
            [&] { findings_.push_back(RoomFinding(platform_, key, folder, last)); });
  }

  void CheckReaders(const std::string& folder) {
    Attempt(kLocalKey, "who may read " + folder + " is not known", [&] {
      const std::vector<FolderReader> readers = platform_.FolderReaders(folder);
      std::vector<FolderReader> others;
      bool sqlServerThere = false;
      for (const FolderReader& reader : readers) {
        sqlServerThere = sqlServerThere || IsSqlServerService(reader);
        if (!NeedsTheBackups(reader)) others.push_back(reader);
      }
      if (others.empty()) {
        Add(Verdict::kOk, kLocalKey,
            folder + ": only the accounts that need the backups may read it");
        return;
      }
      std::string names;
      for (const FolderReader& reader : others) names += (names.empty() ? "" : ", ") + reader.name;
      Add(Verdict::kWarning, kLocalKey,
          folder + " may be read by " + names + ", and a full backup is the whole database: " +
              RemovalAdvice(folder, others, sqlServerThere));
    });
  }

  // How to take the readers' access away. On Windows (icacls, in cmd): the
  // inherited entries made the folder's own, then the readers' allow
  // entries removed from it and the files in it, by SID ("*S-1-5-32-545").
  // SQL Server writes the dump as its own account, which often gets in as
  // one of those readers (the authenticated users): unless the list names
  // it, it is given its own entry first, the service of the instance that
  // Server names. On POSIX the group's and the others' permissions.
  std::string RemovalAdvice(const std::string& folder, const std::vector<FolderReader>& readers,
                            bool sqlServerThere) {
    std::string sids;
    for (const FolderReader& reader : readers) {
      if (!reader.sid.empty()) sids += " *" + reader.sid;
    }
    if (sids.empty()) {
      return "take their access away: chmod go-rwx '" + platform_.NativePath(folder) +
             "' (the user SQL Server runs as must own the folder)";
    }
    const std::string icacls = "icacls \"" + folder + "\"";
    std::string steps = icacls + " /inheritance:d, then " + icacls + " /remove:g" + sids + " /t";
    if (sqlServerThere) return "take their access away, in cmd: " + steps;
    const std::string service = "NT SERVICE\\" + SqlServerService();
    return "take their access away, in cmd, SQL Server's kept: " + icacls + " /grant \"" + service +
           ":(OI)(CI)M\", then " + steps + " (if SQL Server runs as another account than " +
           service + ", grant that one)";
  }

  // The service of the instance that Server names: "MSSQL$SQLEXPRESS" for
  // "localhost\SQLEXPRESS" (a port after "," left aside), "MSSQLSERVER" for
  // the default instance.
  std::string SqlServerService() const {
    const std::string& server = settings_.Item("Server");
    const std::size_t separator = server.find_last_of('\\');
    if (separator == std::string::npos) return "MSSQLSERVER";
    const std::string instance =
        server.substr(separator + 1, server.find(',', separator) - separator - 1);
    return instance.empty() ? "MSSQLSERVER" : "MSSQL$" + instance;
  }

  // The folder that holds `path`: what comes before its last separator,
  // trailing separators of its own left aside ("D:\Backup\" is in "D:").
  static std::string ParentOf(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '\\') --end;
    const std::size_t separator = path.find_last_of('\\', end == 0 ? 0 : end - 1);
    if (separator == std::string::npos || end == 0) return "";
    return path.substr(0, separator);
  }

  Platform& platform_;
  const SettingsStore& settings_;
  Findings findings_;
};

}  // namespace

bool NeedsTheBackups(const FolderReader& reader) {
  const std::string_view sid = reader.sid;
  return sid == kSystemSid || sid == kAdministratorsSid || sid == kCreatorOwnerSid ||
         IsSqlServerService(reader);
}

Findings CheckFolders(Platform& platform, const SettingsStore& settings) {
  try {
    return FolderCheck(platform, settings).Run();
  } catch (const std::exception& failure) {
    return {{Verdict::kProblem, "", 0, std::string(kLocalKey),
             std::string("the folders could not be checked: ") + failure.what()}};
  }
}

}  // namespace backup
