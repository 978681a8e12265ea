#include "app/check/folder_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "distribution/share/share_check.h"
#include "settings/settings_store.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A finding as one line, so that a failing case shows the whole list.
std::string Line(const Finding& finding) {
  const char* verdict = finding.verdict == Verdict::kOk        ? "ok"
                        : finding.verdict == Verdict::kWarning ? "warning"
                                                               : "problem";
  EXPECT_TRUE(finding.file.empty() && finding.line == 0) << finding.text;
  return std::string(verdict) + " " + finding.key + ": " + finding.text;
}

// The night every case starts from: D:\Backup there, for the database Sales;
// each case changes what it is about.
struct FolderCase {
  std::string name;
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::pair<std::string, std::string>> settings;
  std::function<void(FakePlatform&)> setUp;
  std::vector<std::string> expected;
};

class FolderCheckTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderCheckTest, FindsWhatTheNightNeeds) {
  FakePlatform platform;
  platform.AddDirectory("D:\\Backup");
  SettingsStore settings;
  settings.Store("LocalBackupDir", "D:\\Backup");
  settings.Store("Database", "Sales");
  for (const auto& [key, value] : GetParam().settings) settings.Store(key, value);
  if (GetParam().setUp) GetParam().setUp(platform);

  // backup-check tells of the share right after the backup folder.
  Findings findings = CheckFolders(platform, settings);
  if (IsFlagOn(settings, "networkcopy")) {
    for (Finding& finding : CheckNetworkShare(platform, settings)) findings.push_back(finding);
  }
  std::vector<std::string> lines;
  for (const Finding& finding : findings) lines.push_back(Line(finding));
  EXPECT_EQ(lines, GetParam().expected);
  // The probe is the only thing written, and nothing is made or removed.
  for (const std::string& entry : platform.journal) {
    EXPECT_EQ(entry.rfind("ProbeWritable ", 0), 0u) << entry;
  }
}

void Archive(FakePlatform& platform, const std::string& name, std::uint64_t length,
             std::uint64_t lastWritten) {
  platform.AddFileOfLength("D:\\Backup\\" + name, length).lastWritten = lastWritten;
}

const std::string kWritable = "ok LocalBackupDir: D:\\Backup: a file can be written there";
const std::string kNoOtherReaders =
    "ok LocalBackupDir: D:\\Backup: only the accounts that need the backups may read it";
const std::string kRoomNoArchive =
    "ok LocalBackupDir: D:\\Backup: 1.0 TiB free, no archive yet to compare with";
// A backup folder the backup would make gets what its parent passes on.
const std::string kMadeByTheBackup =
    ", with the permissions a new folder gets there, which may let others read the backups: make "
    "it beforehand and allow only the accounts that need it (the guide's step 3)";
// Every finding of whether the share is there and writable says who looked.
const std::string kCheckedAs =
    " (checked as TESTHOST\\admin, who runs backup-check; the task's account may have other "
    "rights)";
const std::string kShareWritable =
    "ok NetworkPath: \\\\srv\\share\\backup\\: a file can be written there" + kCheckedAs;

const std::vector<std::pair<std::string, std::string>> kShare = {
    {"networkcopy", "Y"}, {"NetworkPath", "\\\\srv\\share\\backup\\"}};

void ShareThere(FakePlatform& platform) { platform.AddDirectory("\\\\srv\\share\\backup\\"); }

INSTANTIATE_TEST_SUITE_P(
    LocalFolder, FolderCheckTest,
    ::testing::Values(
        FolderCase{"ThereAndWritableWithoutArchive",
                   {},
                   nullptr,
                   {kWritable, kNoOtherReaders, kRoomNoArchive}},
        FolderCase{"MissingOnADrivesTopIsMadeByTheBackup",
                   {},
                   [](FakePlatform& p) {
                     p.files.erase("D:\\Backup");
                     p.freeSpace["D:\\"] = 3 * kMiB / 2;
                   },
                   {"warning LocalBackupDir: D:\\Backup does not exist yet: the backup makes it on "
                    "its first run in D:\\" +
                        kMadeByTheBackup,
                    "ok LocalBackupDir: D:\\: 1.5 MiB free, no archive yet to compare with"}},
        FolderCase{
            "MissingInAFolderThatIsThere",
            {{"LocalBackupDir", "D:\\Data\\Backup\\"}},
            [](FakePlatform& p) {
              p.AddDirectory("D:\\Data");
              p.freeSpace["D:\\Data"] = 512;
            },
            {"warning LocalBackupDir: D:\\Data\\Backup\\ does not exist yet: the backup makes "
             "it on its first run in D:\\Data" +
                 kMadeByTheBackup,
             "ok LocalBackupDir: D:\\Data: 512 bytes free, no archive yet to compare with"}},
        FolderCase{"MissingWithItsParent",
                   {{"LocalBackupDir", "D:\\Data\\Backup"}},
                   nullptr,
                   {"problem LocalBackupDir: neither D:\\Data\\Backup nor its parent D:\\Data "
                    "exists: the backup makes only the last folder and would end with \"Error: "
                    "CreateDirectory\"; make D:\\Data or correct LocalBackupDir"}},
        FolderCase{"OnADriveThatIsMissing",
                   {{"LocalBackupDir", "Q:\\Backup"}},
                   [](FakePlatform& p) {
                     p.FailOn("FreeSpace", "Q:\\",
                              "FreeSpace Q:\\: The system cannot find the path specified. (3)");
                   },
                   {"problem LocalBackupDir: neither Q:\\Backup nor its parent Q:\\ exists: the "
                    "backup makes only the last folder and would end with \"Error: "
                    "CreateDirectory\"; make Q:\\ or correct LocalBackupDir"}},
        FolderCase{"NamesAFile",
                   {},
                   [](FakePlatform& p) { p.AddFile("D:\\Backup", "x"); },
                   {"problem LocalBackupDir: D:\\Backup is a file, not a folder: the dump would "
                    "fail; move the file away or name another folder in LocalBackupDir"}},
        FolderCase{"Empty",
                   {{"LocalBackupDir", ""}},
                   nullptr,
                   {"problem LocalBackupDir: LocalBackupDir is empty: write the backup folder's "
                    "full path (D:\\Backup)"}},
        FolderCase{"NotWritable",
                   {},
                   [](FakePlatform& p) {
                     p.FailOn("ProbeWritable", "D:\\Backup",
                              "ProbeWritable D:\\Backup: CreateFileW: Access is denied. (5)");
                   },
                   {"problem LocalBackupDir: D:\\Backup cannot be written in (ProbeWritable "
                    "D:\\Backup: CreateFileW: Access is denied. (5)): give the account the backup "
                    "runs as the right to write there",
                    kNoOtherReaders, kRoomNoArchive}},
        FolderCase{"LookedAtButFailing",
                   {},
                   [](FakePlatform& p) {
                     p.FailOn("DirectoryExists", "D:\\Backup",
                              "DirectoryExists D:\\Backup: the path holds a NUL character");
                   },
                   {"problem LocalBackupDir: D:\\Backup: DirectoryExists D:\\Backup: the path "
                    "holds a NUL character"}},
        FolderCase{"ItsFilesCannotBeListed",
                   {},
                   [](FakePlatform& p) {
                     p.FailOn("ListFiles", "D:\\Backup", "ListFiles D:\\Backup: Access is denied.");
                     p.freeSpace["D:\\Backup"] = kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "problem LocalBackupDir: the archives in D:\\Backup could not be listed: "
                    "ListFiles D:\\Backup: Access is denied.",
                    "ok LocalBackupDir: D:\\Backup: 1.0 MiB free, no archive yet to compare with"}},
        FolderCase{"ItsFreeSpaceIsNotKnown",
                   {},
                   [](FakePlatform& p) {
                     p.FailOn("FreeSpace", "D:\\Backup", "FreeSpace D:\\Backup: Access is denied.");
                   },
                   {kWritable, kNoOtherReaders,
                    "problem LocalBackupDir: the free space of D:\\Backup is not known: FreeSpace "
                    "D:\\Backup: Access is denied."}}),
    testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    LastArchive, FolderCheckTest,
    ::testing::Values(
        FolderCase{"RoomForIt",
                   {},
                   [](FakePlatform& p) {
                     Archive(p, "Sales_Sun.zip", 100 * kMiB, 7);
                     p.freeSpace["D:\\Backup"] = 100 * kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "ok LocalBackupDir: D:\\Backup: 100.0 MiB free; the last archive, "
                    "Sales_Sun.zip, takes 100.0 MiB"}},
        FolderCase{"LessRoomThanItTakes",
                   {},
                   [](FakePlatform& p) {
                     Archive(p, "Sales_Sun.zip", 100 * kMiB, 7);
                     p.freeSpace["D:\\Backup"] = 100 * kMiB - 1;
                   },
                   {kWritable, kNoOtherReaders,
                    "warning LocalBackupDir: D:\\Backup: 100.0 MiB free, less than the last "
                    "archive, Sales_Sun.zip, takes 100.0 MiB: make room, or the next one may not "
                    "fit"}},
        // An older, larger archive does not count: the newest is the measure.
        FolderCase{"TheNewestNotTheLargest",
                   {},
                   [](FakePlatform& p) {
                     Archive(p, "Sales_Sat.zip", 200 * kMiB, 6);
                     Archive(p, "Sales_Sun.zip", 100 * kMiB, 7);
                     Archive(p, "Sales_Fri.zip", 300 * kMiB, 5);
                     p.freeSpace["D:\\Backup"] = 150 * kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "ok LocalBackupDir: D:\\Backup: 150.0 MiB free; the last archive, "
                    "Sales_Sun.zip, takes 100.0 MiB"}},
        FolderCase{"SplitSetCountsEveryVolume",
                   {},
                   [](FakePlatform& p) {
                     Archive(p, "Sales_Sun.z01", 40 * kMiB, 7);
                     Archive(p, "Sales_Sun.z02", 40 * kMiB, 7);
                     Archive(p, "Sales_Sun.zip", 5 * kMiB, 7);
                     p.freeSpace["D:\\Backup"] = 80 * kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "warning LocalBackupDir: D:\\Backup: 80.0 MiB free, less than the last "
                    "archive, Sales_Sun.zip (3 volumes), takes 85.0 MiB: make room, or the next "
                    "one may not fit"}},
        FolderCase{"OtherFilesAreNoArchiveOfTheDatabase",
                   {},
                   [](FakePlatform& p) {
                     Archive(p, "Sales_Archive_Sun.zip", 900 * kMiB, 9);
                     Archive(p, "Salesman_Sun.zip", 900 * kMiB, 9);
                     Archive(p, "Sales_.zip", 900 * kMiB, 9);
                     Archive(p, "Sales_Sun.rar", 900 * kMiB, 9);
                     Archive(p, "Sales.bak", 900 * kMiB, 9);
                     p.AddDirectory("D:\\Backup\\Sales_Sun.zip");
                     p.freeSpace["D:\\Backup"] = kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "ok LocalBackupDir: D:\\Backup: 1.0 MiB free, no archive yet to compare with"}},
        FolderCase{"NamesInEitherCaseAndAnyDayText",
                   {},
                   [](FakePlatform& p) {
                     Archive(p, "SALES_lun..ZIP", 3 * kMiB, 9);
                     Archive(p, "Sales_Sun.zip", 1 * kMiB, 7);
                     p.freeSpace["D:\\Backup"] = 2 * kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "warning LocalBackupDir: D:\\Backup: 2.0 MiB free, less than the last "
                    "archive, SALES_lun..ZIP, takes 3.0 MiB: make room, or the next one may not "
                    "fit"}}),
    testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Readers, FolderCheckTest,
    ::testing::Values(
        FolderCase{"OnlyThoseThatNeedTheBackups",
                   {},
                   [](FakePlatform& p) {
                     p.folderReaders["D:\\Backup"] = {
                         {"NT AUTHORITY\\SYSTEM", "S-1-5-18"},
                         {"BUILTIN\\Administrators", "S-1-5-32-544"},
                         {"CREATOR OWNER", "S-1-3-0"},
                         {"NT SERVICE\\MSSQL$SQLEXPRESS",
                          "S-1-5-80-3880006512-4290199581-1648723128-3569869737-3631323133"}};
                   },
                   {kWritable, kNoOtherReaders, kRoomNoArchive}},
        // SQL Server, which writes the dump, often gets in as one of the
        // authenticated users: the advice keeps it in.
        FolderCase{"UsersOnWindows",
                   {},
                   [](FakePlatform& p) {
                     p.folderReaders["D:\\Backup"] = {
                         {"NT AUTHORITY\\SYSTEM", "S-1-5-18"},
                         {"BUILTIN\\Users", "S-1-5-32-545"},
                         {"NT AUTHORITY\\Authenticated Users", "S-1-5-11"}};
                   },
                   {kWritable,
                    "warning LocalBackupDir: D:\\Backup may be read by BUILTIN\\Users, NT "
                    "AUTHORITY\\Authenticated Users, and a full backup is the whole database: take "
                    "their access away, in cmd, SQL Server's kept: icacls \"D:\\Backup\" /grant "
                    "\"NT SERVICE\\MSSQLSERVER:(OI)(CI)M\", then icacls \"D:\\Backup\" "
                    "/inheritance:d, then icacls \"D:\\Backup\" /remove:g *S-1-5-32-545 "
                    "*S-1-5-11 /t (if SQL Server runs as another account than NT "
                    "SERVICE\\MSSQLSERVER, grant that one)",
                    kRoomNoArchive}},
        FolderCase{"UsersBesideTheNamedInstanceOfServer",
                   {{"Server", "localhost\\SQLEXPRESS,1433"}},
                   [](FakePlatform& p) {
                     p.folderReaders["D:\\Backup"] = {{"Everyone", "S-1-1-0"}};
                   },
                   {kWritable,
                    "warning LocalBackupDir: D:\\Backup may be read by Everyone, and a full backup "
                    "is the whole database: take their access away, in cmd, SQL Server's kept: "
                    "icacls \"D:\\Backup\" /grant \"NT SERVICE\\MSSQL$SQLEXPRESS:(OI)(CI)M\", "
                    "then icacls \"D:\\Backup\" /inheritance:d, then icacls \"D:\\Backup\" "
                    "/remove:g *S-1-1-0 /t (if SQL Server runs as another account than NT "
                    "SERVICE\\MSSQL$SQLEXPRESS, grant that one)",
                    kRoomNoArchive}},
        FolderCase{"UsersBesideSqlServersOwnEntry",
                   {},
                   [](FakePlatform& p) {
                     p.folderReaders["D:\\Backup"] = {
                         {"NT SERVICE\\MSSQLSERVER", "S-1-5-80-3880718306-3832830129-1677859214"},
                         {"BUILTIN\\Users", "S-1-5-32-545"}};
                   },
                   {kWritable,
                    "warning LocalBackupDir: D:\\Backup may be read by BUILTIN\\Users, and a full "
                    "backup is the whole database: take their access away, in cmd: icacls "
                    "\"D:\\Backup\" /inheritance:d, then icacls \"D:\\Backup\" /remove:g "
                    "*S-1-5-32-545 /t",
                    kRoomNoArchive}},
        FolderCase{"GroupAndOthersOnPosix",
                   {},
                   [](FakePlatform& p) {
                     p.folderReaders["D:\\Backup"] = {{"group staff", ""}, {"others", ""}};
                     p.nativePath = [](const std::string&) { return "/mnt/d/Backup"; };
                   },
                   {kWritable,
                    "warning LocalBackupDir: D:\\Backup may be read by group staff, others, and a "
                    "full backup is the whole database: take their access away: chmod go-rwx "
                    "'/mnt/d/Backup' (the user SQL Server runs as must own the folder)",
                    kRoomNoArchive}},
        FolderCase{"NotKnown",
                   {},
                   [](FakePlatform& p) {
                     p.FailOn("FolderReaders", "D:\\Backup",
                              "FolderReaders D:\\Backup: GetNamedSecurityInfoW: Access is denied. "
                              "(5)");
                   },
                   {kWritable,
                    "problem LocalBackupDir: who may read D:\\Backup is not known: FolderReaders "
                    "D:\\Backup: GetNamedSecurityInfoW: Access is denied. (5)",
                    kRoomNoArchive}}),
    testing::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Share, FolderCheckTest,
    ::testing::Values(
        FolderCase{"ThereWritableWithRoom",
                   kShare,
                   [](FakePlatform& p) {
                     ShareThere(p);
                     Archive(p, "Sales_Sun.zip", 10 * kMiB, 7);
                     p.freeSpace["D:\\Backup"] = 20 * kMiB;
                     p.freeSpace["\\\\srv\\share\\backup\\"] = 2 * kMiB;
                   },
                   {kWritable, kNoOtherReaders,
                    "ok LocalBackupDir: D:\\Backup: 20.0 MiB free; the last archive, "
                    "Sales_Sun.zip, takes 10.0 MiB",
                    kShareWritable,
                    "warning NetworkPath: \\\\srv\\share\\backup\\: 2.0 MiB free, less than the "
                    "last archive, Sales_Sun.zip, takes 10.0 MiB: make room, or the next one may "
                    "not fit"}},
        FolderCase{"Missing",
                   kShare,
                   nullptr,
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "problem NetworkPath: \\\\srv\\share\\backup\\ cannot be used: ExpectFolder "
                    "\\\\srv\\share\\backup\\: The system cannot find the path specified. (3)" +
                        kCheckedAs +
                        "; the copy makes no folder: make it on the share, give the account "
                        "access, or correct NetworkPath"}},
        // Access denied and not found read apart: the system's own words.
        FolderCase{"DeniedToTheAccount",
                   kShare,
                   [](FakePlatform& p) {
                     p.FailOn("ExpectFolder", "\\\\srv\\share\\backup\\",
                              "ExpectFolder \\\\srv\\share\\backup\\: Access is denied. (5)");
                   },
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "problem NetworkPath: \\\\srv\\share\\backup\\ cannot be used: ExpectFolder "
                    "\\\\srv\\share\\backup\\: Access is denied. (5)" +
                        kCheckedAs +
                        "; the copy makes no folder: make it on the share, give the account "
                        "access, or correct NetworkPath"}},
        FolderCase{"NotWritable",
                   kShare,
                   [](FakePlatform& p) {
                     ShareThere(p);
                     p.FailOn("ProbeWritable", "\\\\srv\\share\\backup\\",
                              "ProbeWritable \\\\srv\\share\\backup\\: CreateFileW: Access is "
                              "denied. (5)");
                   },
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "problem NetworkPath: \\\\srv\\share\\backup\\ cannot be written in "
                    "(ProbeWritable \\\\srv\\share\\backup\\: CreateFileW: Access is denied. (5)): "
                    "give the account the backup runs as the right to write there" +
                        kCheckedAs,
                    "ok NetworkPath: \\\\srv\\share\\backup\\: 1.0 TiB free, no archive yet to "
                    "compare with"}},
        // The copies go to \\srv\share\bkSales_Mon.zip: the share's top is
        // where they are written.
        FolderCase{"WithoutItsTrailingSeparator",
                   {{"networkcopy", "y"}, {"NetworkPath", "\\\\srv\\share\\bk"}},
                   [](FakePlatform& p) { p.AddDirectory("\\\\srv\\share\\"); },
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "ok NetworkPath: \\\\srv\\share\\: a file can be written there" + kCheckedAs,
                    "ok NetworkPath: \\\\srv\\share\\: 1.0 TiB free, no archive yet to compare "
                    "with"}},
        FolderCase{"ADrivesTop",
                   {{"networkcopy", "Y"}, {"NetworkPath", "E:\\"}},
                   nullptr,
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "ok NetworkPath: E:\\: a file can be written there" + kCheckedAs,
                    "ok NetworkPath: E:\\: 1.0 TiB free, no archive yet to compare with"}},
        FolderCase{"Empty",
                   {{"networkcopy", "Y"}},
                   nullptr,
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "problem NetworkPath: networkcopy is on but NetworkPath is empty: write the "
                    "share's folder with its trailing \\ (\\\\server\\share\\backup\\)"}},
        FolderCase{"NamesNoFolder",
                   {{"networkcopy", "Y"}, {"NetworkPath", "backup"}},
                   nullptr,
                   {kWritable, kNoOtherReaders, kRoomNoArchive,
                    "problem NetworkPath: NetworkPath \"backup\" names no folder: write the "
                    "share's folder with its trailing \\ (\\\\server\\share\\backup\\)"}},
        FolderCase{"NotLookedAtWithTheCopyOff",
                   {{"networkcopy", "Yes"}, {"NetworkPath", "\\\\srv\\share\\backup\\"}},
                   nullptr,
                   {kWritable, kNoOtherReaders, kRoomNoArchive}},
        // The share is checked even when the backup folder is unusable.
        FolderCase{"CheckedWhateverTheLocalFolder",
                   {{"LocalBackupDir", "D:\\Data\\Backup"}, kShare[0], kShare[1]},
                   ShareThere,
                   {"problem LocalBackupDir: neither D:\\Data\\Backup nor its parent D:\\Data "
                    "exists: the backup makes only the last folder and would end with \"Error: "
                    "CreateDirectory\"; make D:\\Data or correct LocalBackupDir",
                    kShareWritable,
                    "ok NetworkPath: \\\\srv\\share\\backup\\: 1.0 TiB free, no archive yet to "
                    "compare with"}}),
    testing::CaseName());

// Who the backup folder's readers may be without a warning.
struct ReaderCase {
  std::string name;
  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
  FolderReader reader;
  bool needed;
};

class NeedsTheBackupsTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(NeedsTheBackupsTest, DecidesByTheAccountsIdentifier) {
  EXPECT_EQ(NeedsTheBackups(GetParam().reader), GetParam().needed);
}

constexpr const char* kServiceSid =
    "S-1-5-80-3880718306-3832830129-1677859214-2598158968-1052248003";

INSTANTIATE_TEST_SUITE_P(
    Accounts, NeedsTheBackupsTest,
    ::testing::Values(
        ReaderCase{"System", {"NT AUTHORITY\\SYSTEM", "S-1-5-18"}, true},
        // Names differ with the system's language; the identifier does not.
        ReaderCase{
            "AdministratorsInGerman", {"VORDEFINIERT\\Administratoren", "S-1-5-32-544"}, true},
        ReaderCase{"CreatorOwner", {"CREATOR OWNER", "S-1-3-0"}, true},
        ReaderCase{"DefaultInstance", {"NT SERVICE\\MSSQLSERVER", kServiceSid}, true},
        ReaderCase{"NamedInstanceInLowerCase", {"NT SERVICE\\mssql$sqlexpress", kServiceSid}, true},
        ReaderCase{"OtherService", {"NT SERVICE\\TrustedInstaller", kServiceSid}, false},
        ReaderCase{"ServiceWithoutAName", {kServiceSid, kServiceSid}, false},
        ReaderCase{"UserNamedLikeTheService",
                   {"CONTOSO\\MSSQLSERVER", "S-1-5-21-1004336348-1177238915-682003330-1001"},
                   false},
        ReaderCase{"Users", {"BUILTIN\\Users", "S-1-5-32-545"}, false},
        ReaderCase{"Everyone", {"Everyone", "S-1-1-0"}, false},
        ReaderCase{"PosixGroup", {"group root", ""}, false},
        ReaderCase{"PosixOthers", {"others", ""}, false}),
    testing::CaseName());

}  // namespace
}  // namespace backup
