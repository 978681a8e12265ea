#include "app/check/folder_check.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/windows_path.h"
#include "production/volume_set.h"
#include "settings/network_path.h"

namespace backup {
namespace {

constexpr std::string_view kLocalKey = "LocalBackupDir";
constexpr std::string_view kShareKey = "NetworkPath";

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

// Bytes in the largest unit that leaves a whole part, one decimal:
// "512 bytes", "1.5 KiB", "40.0 MiB", "2.3 TiB".
std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  double value = static_cast<double>(bytes) / 1024;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// The last archive the backup left: the newest of the folder's archives of
// the database, with the other volumes of its set.
struct LastArchive {
  std::string name;  // "Sales_Sun.zip"
  std::size_t files = 1;
  std::uint64_t bytes = 0;
};

class FolderCheck {
 public:
  FolderCheck(Platform& platform, const SettingsStore& settings)
      : platform_(platform), settings_(settings) {}

  Findings Run() {
    const std::string& local = settings_.Item(std::string(kLocalKey));
    std::optional<LastArchive> last;
    if (local.empty()) {
      Add(Verdict::kProblem, kLocalKey,
          "LocalBackupDir is empty: write the backup folder's full path (D:\\Backup)");
    } else {
      CheckLocal(local, last);
    }
    if (IsFlagOn(settings_, "networkcopy")) CheckShare(last);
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

  // A folder the platform says is there. A drive's top ("D:\") carries the
  // hidden and system attributes on NTFS, which DirectoryExists leaves out:
  // its drive is there when its free space can be asked.
  bool FolderThere(const std::string& folder) {
    if (IsDriveTop(folder)) {
      try {
        platform_.FreeSpace(DriveTop(folder));
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }
    return platform_.DirectoryExists(folder);
  }

  static bool IsDriveTop(std::string_view folder) {
    return StartsWithDrive(folder) &&
           (folder.size() == 2 || (folder.size() == 3 && folder[2] == '\\'));
  }
  static std::string DriveTop(std::string_view folder) {
    return std::string(folder.substr(0, 2)) + "\\";
  }

  void CheckLocal(const std::string& local, std::optional<LastArchive>& last) {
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
      if (parent.empty() || FolderThere(parent)) {
        if (!parent.empty()) room = IsDriveTop(parent) ? DriveTop(parent) : parent;
        Add(Verdict::kOk, kLocalKey,
            local + " does not exist yet: the backup makes it on its first run" +
                (parent.empty() ? std::string() : " in " + DisplayFolder(parent)));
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
    Attempt(kLocalKey, "the archives in " + local + " could not be listed",
            [&] { last = FindLastArchive(local); });
    CheckRoom(kLocalKey, local, last);
  }

  void CheckShare(const std::optional<LastArchive>& last) {
    const std::string& share = settings_.Item(std::string(kShareKey));
    const std::optional<std::string> named = NetworkCopyFolder(share);
    if (!named) {
      Add(Verdict::kProblem, kShareKey,
          (share.empty() ? std::string("networkcopy is on but NetworkPath is empty")
                         : "NetworkPath \"" + share + "\" names no folder") +
              ": write the share's folder with its trailing \\ (\\\\server\\share\\backup\\)");
      return;
    }
    // The folder the copies are written into, as the copy itself names it.
    const std::string& folder = *named;
    bool reached = false;
    Attempt(kShareKey, folder, [&] {
      if (!FolderThere(folder)) {
        Add(Verdict::kProblem, kShareKey,
            folder +
                " cannot be reached or does not exist: the copy makes no folder; make it on the "
                "share, or correct NetworkPath");
        return;
      }
      reached = true;
      CheckWritable(kShareKey, folder);
    });
    if (reached) CheckRoom(kShareKey, folder, last);
  }

  void CheckWritable(std::string_view key, const std::string& folder) {
    try {
      platform_.ProbeWritable(folder);
      Add(Verdict::kOk, key, DisplayFolder(folder) + ": a file can be written there");
    } catch (const std::exception& failure) {
      Add(Verdict::kProblem, key,
          DisplayFolder(folder) + " cannot be written in (" + failure.what() +
              "): give the account the backup runs as the right to write there");
    }
  }

  void CheckRoom(std::string_view key, const std::string& folder,
                 const std::optional<LastArchive>& last) {
    Attempt(key, "the free space of " + DisplayFolder(folder) + " is not known", [&] {
      const std::uint64_t free = platform_.FreeSpace(folder);
      const std::string place = DisplayFolder(folder) + ": " + SizeText(free) + " free";
      if (!last) {
        Add(Verdict::kOk, key, place + ", no archive yet to compare with");
        return;
      }
      const std::string archive =
          "the last archive, " + last->name +
          (last->files > 1 ? " (" + std::to_string(last->files) + " volumes)" : std::string()) +
          ", takes " + SizeText(last->bytes);
      if (free < last->bytes) {
        Add(Verdict::kWarning, key,
            place + ", less than " + archive + ": make room, or the next one may not fit");
      } else {
        Add(Verdict::kOk, key, place + "; " + archive);
      }
    });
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

  std::optional<LastArchive> FindLastArchive(const std::string& local) {
    const std::string& database = settings_.Item("Database");
    std::optional<FolderFile> newest;
    for (FolderFile& file : platform_.ListFiles(local)) {
      if (!IsArchiveOf(file.name, database)) continue;
      if (!newest || file.lastWritten > newest->lastWritten) newest = std::move(file);
    }
    if (!newest) return std::nullopt;
    LastArchive last{newest->name, 0, 0};
    for (const std::string& path : ArchiveSetFiles(platform_, local + "\\" + newest->name)) {
      ++last.files;
      last.bytes += platform_.FileLength(path);
    }
    return last;
  }

  // "<Database>_<day>.zip", the day any text without "_" or "\" (the
  // weekday's short name in the locale the backup ran in: "Mon", "lun.").
  // Letters compared in either case, as Windows names are.
  static bool IsArchiveOf(std::string_view name, const std::string& database) {
    const std::string prefix = AsciiLowerCase(database + "_");
    constexpr std::string_view kSuffix = ".zip";
    if (name.size() <= prefix.size() + kSuffix.size()) return false;
    const std::string lower = AsciiLowerCase(name);
    if (lower.compare(0, prefix.size(), prefix) != 0 ||
        lower.compare(lower.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
      return false;
    }
    const std::string_view day =
        name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    return day.find_first_of("_\\") == std::string_view::npos;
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

  // A drive's top as it is written to people: "D:\".
  static std::string DisplayFolder(const std::string& folder) {
    return IsDriveTop(folder) ? DriveTop(folder) : folder;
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
