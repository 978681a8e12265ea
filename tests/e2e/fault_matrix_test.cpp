// The fault matrix: whole runs of the built program, each with one thing
// broken, from a folder and a share that hold last week's files. Every case
// checks the message (or the silence), the exit status, which files are left
// and what they hold, that no secret is shown and that the run ended in time.
//
// Cases marked posixOnly need what only a POSIX system gives a test: named
// pipes, mounts in a namespace of the test's own, another user, inotify.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/temporary_name.h"
#include "tests/e2e/local_services.h"
#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

constexpr const char* kLastRunsBak = "last night's backup";
constexpr const char* kLastWeeksShareCopy = "last week's copy on the share";

// What a file is afterwards.
enum class Left {
  kNothing,    // no file of that name
  kLastWeeks,  // the file from before the run, unchanged
  kNew,        // a whole new one: the archive tests clean, the copy is the archive
  kEmpty,      // an empty file
  kCut,        // a file cut off half-way by a program that died writing it
};

class FaultMatrixTest;

struct FaultCase {
  const char* name;
  bool posixOnly;
  // Breaks something before the run.
  std::function<void(FaultMatrixTest&)> arrange;
  // The one line the run shows, "{root}" standing for the drive root;
  // nullptr: a silent run.
  const char* message;
  Left bak;
  Left zip;
  Left share;
  // Further checks after the run.
  std::function<void(FaultMatrixTest&)> check = nullptr;

  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class FaultMatrixTest : public ::testing::TestWithParam<FaultCase> {
 public:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallEveryTool();
    box.WriteFile(Bak(), kLastRunsBak);
    box.WriteFile(Zip(), kLastWeeksZip);
    box.WriteFile(Share(), kLastWeeksShareCopy);
    settings = kBackupLines + SqlLoginLines(kSqlPassword.value) +
               "zippassword=" + kZipPassword.value + "\r\n" + kShareLines +
               MailLines(kMailPassword.value) + TelegramLines(kBotToken.value);
  }

  void TearDown() override {
    for (const fs::path& mount : mounts) ::umount2(mount.c_str(), MNT_DETACH);
    StopPrinter();
  }

  // Has sqlcmd leave a process that prints into its output for as long as
  // the output is read and the test goes on (LeavePrinter in tests/standins).
  void LeavePrinter() {
    printer = box.root() / "printing";
    box.SetPathEnvironment("STANDIN_SQLCMD_PRINTER", printer);
  }

  // The printer ends at its next line once its file is gone or its output
  // closed; it is a sqlcmd of its own, the only one left once the run is
  // over. One that the sandbox's time limit killed with the program (the
  // whole process group) has ended already.
  void StopPrinter() const {
    std::error_code error;
    if (printer.empty() || !fs::exists(printer, error)) return;
    fs::remove(printer, error);
    EXPECT_TRUE(box.WaitForProgramToEnd("sqlcmd"));
  }

  fs::path Bak() const { return box.Native(kBak); }
  fs::path Zip() const { return box.Native(ZipOfDay(day)); }
  fs::path Share() const { return box.Native("E:\\Share\\Sales_" + day + ".zip"); }

  void StartTelegram() { telegram = StartTelegramServer(box); }
  void StartMail(const std::string& mode = "normal", const std::string& host = "localhost",
                 const std::string& password = kMailPassword.value) {
    mail = StartMailServer(box, kMailUser, password, mode, host);
  }

  // Mounts a tmpfs of `bytes` over `folder`, in a mount namespace of this
  // test process's own (which the program inherits). Skips the test where
  // mounting is not allowed.
  void MountTmpfs(const fs::path& folder, std::size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace for the test (" << std::strerror(errno)
                   << "): needs root or CAP_SYS_ADMIN";
    }
    const std::string options = "size=" + std::to_string(bytes);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()), 0)
        << std::strerror(errno);
    mounts.push_back(folder);
  }

  // A tmpfs over the share folder with last week's copy in it; read-only
  // when asked.
  void MountShare(std::size_t bytes, bool readOnly) {
    const fs::path folder = Share().parent_path();
    MountTmpfs(folder, bytes);
    if (IsSkipped() || HasFatalFailure()) return;
    box.WriteFile(Share(), kLastWeeksShareCopy);
    if (readOnly) {
      const std::string options = "size=" + std::to_string(bytes);
      ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str()),
                0)
          << std::strerror(errno);
    }
  }

  // A tmpfs over the local backup folder with last night's backup and last
  // week's archive in it.
  void MountBackupFolder(std::size_t bytes) {
    MountTmpfs(Zip().parent_path(), bytes);
    if (IsSkipped() || HasFatalFailure()) return;
    box.WriteFile(Bak(), kLastRunsBak);
    box.WriteFile(Zip(), kLastWeeksZip);
  }

  // The backup folder holds the backup and the archive, nothing beside.
  void ExpectBackupFolderClean() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Zip().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{Bak().filename().string(), Zip().filename().string()}));
  }

  // Takes every permission off the settings file once it is written, and runs
  // the program without root's capabilities when this test runs as root, for
  // whom no permission bit is a barrier otherwise. Root is the only user of
  // the user namespace a test may run in, so it stays root.
  void MakeSettingsUnreadable() {
    unreadableSettings = true;
    if (::geteuid() != 0) return;
    box.SetLauncher("/usr/bin/setpriv --inh-caps=-all --bounding-set=-all");
  }

  // Tests an archive, with the password in case WinRAR made it (unzip takes
  // it for any archive). Only the status is shown, never the command.
  static int TestArchive(const fs::path& path) {
    return Shell("unzip -tq -P " + ShellQuoted(kZipPassword.value) + " " +
                 ShellQuoted(path.string()));
  }

  void ExpectLeft(const fs::path& path, Left left, const std::string& before) const {
    const std::string content = ReadFile(path);
    switch (left) {
      case Left::kNothing:
        EXPECT_FALSE(fs::exists(path)) << path;
        break;
      case Left::kLastWeeks:
        EXPECT_EQ(content, before) << path;
        break;
      case Left::kNew:
        EXPECT_FALSE(content.empty() || content == before) << path;
        if (path.extension() == ".zip") {
          EXPECT_EQ(TestArchive(path), 0) << path;
        }
        break;
      case Left::kEmpty:
        EXPECT_TRUE(fs::exists(path) && content.empty()) << path;
        break;
      case Left::kCut:
        EXPECT_FALSE(content.empty() || content == before) << path;
        if (path.extension() == ".zip") {
          EXPECT_NE(TestArchive(path), 0) << path;
        } else {
          EXPECT_EQ(content.size(), 2048u) << path;  // half of the stand-in's 4096
        }
        break;
    }
  }

  // Names in the share folder other than the final one: a copy's temporary
  // file left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(Share().parent_path(), error)) {
      if (entry.path().filename() != Share().filename()) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  Sandbox box;
  std::string day;
  std::string settings;
  std::unique_ptr<TestServer> telegram;
  std::unique_ptr<SmtpTestServer> mail;
  std::vector<fs::path> mounts;
  bool unreadableSettings = false;
  fs::path printer;
};

std::string WithRoot(std::string text, const fs::path& root) {
  const std::string marker = "{root}";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
    text.replace(at, marker.size(), root.string());
  }
  return text;
}

TEST_P(FaultMatrixTest, RunEndsAsDescribed) {
  const FaultCase& c = GetParam();
  if (kUnderWine && c.posixOnly) GTEST_SKIP() << "the fault is made with POSIX means";
  c.arrange(*this);
  if (IsSkipped() || HasFatalFailure()) return;
  box.WriteMainSettings(settings);
  if (unreadableSettings) {
    fs::permissions(box.Native("D:\\korvalendium\\settings.txt"), fs::perms::none);
  }

  const Sandbox::Result result = box.Run();
  // What the upload left running has ended too.
  EXPECT_TRUE(box.WaitForProgramToEnd("curl"));
  if (c.message == nullptr) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
  } else {
    EXPECT_EQ(result.exitStatus, 1);
    if (kUnderWine && std::string(c.name) == "ParentOfTheLocalFolderMissing") {
      // Windows names the path as given and words the error its own way
      // (wine's words differ from Windows'): the code tells.
      const std::string firstLine =
          result.standardError.substr(0, result.standardError.find('\n') + 1);
      EXPECT_TRUE(firstLine.starts_with("Backup: Error: CreateDirectory D:\\No\\Backup: ") &&
                  firstLine.ends_with(" (3)\n"))
          << result.standardError;
    } else {
      // The message's own line; a failed tool's output may follow it.
      EXPECT_EQ(result.standardError.substr(0, result.standardError.find('\n') + 1),
                "Backup: " + WithRoot(c.message, box.root()) + "\n");
    }
  }
  // Compared without printing them.
  for (const Secret* secret : {&kSqlPassword, &kZipPassword, &kMailPassword, &kBotToken}) {
    EXPECT_TRUE(result.standardError.find(secret->value) == std::string::npos)
        << "standard error shows a secret";
  }
  ExpectLeft(Bak(), c.bak, kLastRunsBak);
  ExpectLeft(Zip(), c.zip, kLastWeeksZip);
  ExpectLeft(Share(), c.share, kLastWeeksShareCopy);
  if (c.share == Left::kNew) {
    EXPECT_TRUE(ReadFile(Share()) == ReadFile(Zip()));
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  if (c.check) c.check(*this);
}

void Set(FaultMatrixTest& t, const std::string& name, const std::string& value) {
  t.box.SetEnvironment(name, value);
}
void WithWinRar(FaultMatrixTest& t) { t.settings += "password=Y\r\n"; }
void NoTool(FaultMatrixTest& t, const std::string& tool) { t.box.RemoveFromPath(tool); }
void CurlStandIn(FaultMatrixTest& t) {
  NoTool(t, "curl");
  t.box.InstallOnPath("curl");
}

// The later stages still ran: the upload reached the chat.
void UploadArrives(FaultMatrixTest& t) { EXPECT_EQ(t.telegram->RecordCount(), 1); }
void NoMailAndUploadArrives(FaultMatrixTest& t) {
  EXPECT_EQ(t.mail->MessageCount(), 0);
  UploadArrives(t);
}
void LeavePrinter(FaultMatrixTest& t) { t.LeavePrinter(); }
// The printer had begun before sqlcmd ended.
void PrinterWasLeft(FaultMatrixTest& t) { EXPECT_TRUE(fs::exists(t.printer)); }
void MailFault(FaultMatrixTest& t, const std::string& mode) {
  t.StartTelegram();
  t.StartMail(mode);
}

constexpr Left kNothing = Left::kNothing;
constexpr Left kOld = Left::kLastWeeks;
constexpr Left kNew = Left::kNew;
constexpr Left kEmpty = Left::kEmpty;
constexpr Left kCut = Left::kCut;

// The dump tool. Its stage removes the last run's .bak before it starts.
INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, FaultMatrixTest,
    ::testing::Values(FaultCase{"Missing", false, [](auto& f) { NoTool(f, "sqlcmd"); }, kDumpFailed,
                                kNothing, kOld, kOld},
                      FaultCase{"Crashes", false,
                                [](auto& f) { Set(f, "STANDIN_SQLCMD_CRASH", "1"); }, kDumpFailed,
                                kNothing, kOld, kOld},
                      FaultCase{"DiesHalfWayThroughTheFile", false,
                                [](auto& f) { Set(f, "STANDIN_SQLCMD_OUTPUT", "half"); },
                                kDumpFailed, kCut, kOld, kOld},
                      FaultCase{"ExitsNonZero", false,
                                [](auto& f) { Set(f, "STANDIN_SQLCMD_EXIT", "1"); }, kDumpFailed,
                                kNew, kOld, kOld},
                      FaultCase{"ExitsZeroWithoutTheFile", false,
                                [](auto& f) { Set(f, "STANDIN_SQLCMD_OUTPUT", "none"); },
                                kDumpFailed, kNothing, kOld, kOld},
                      // A backup is never empty: archived, it would replace the last good
                      // archive of the weekday.
                      FaultCase{"ExitsZeroWithAnEmptyFile", false,
                                [](auto& f) { Set(f, "STANDIN_SQLCMD_OUTPUT", "empty"); },
                                kDumpFailed, kEmpty, kOld, kOld},
                      // sqlcmd leaves a process writing into the pipe the program reads
                      // its output from: the wait ends with sqlcmd all the same.
                      FaultCase{"LeavesAProcessPrintingForEver", false, LeavePrinter, nullptr, kNew,
                                kNew, kNew, PrinterWasLeft}),
    CaseName());

// The archivers. Their stage removes last week's archive of the weekday
// before it starts one; a failed archiver's own output stays where it is.
INSTANTIATE_TEST_SUITE_P(
    PowerShell, FaultMatrixTest,
    ::testing::Values(FaultCase{"Missing", false, [](auto& f) { NoTool(f, "powershell"); },
                                kZipFailed, kNew, kNothing, kOld},
                      FaultCase{"Crashes", false,
                                [](auto& f) { Set(f, "STANDIN_POWERSHELL_CRASH", "1"); },
                                kZipFailed, kNew, kNothing, kOld},
                      FaultCase{"DiesHalfWayThroughTheArchive", false,
                                [](auto& f) { Set(f, "STANDIN_POWERSHELL_OUTPUT", "half"); },
                                kZipFailed, kNew, kCut, kOld},
                      FaultCase{"ExitsNonZero", false,
                                [](auto& f) { Set(f, "STANDIN_POWERSHELL_EXIT", "1"); }, kZipFailed,
                                kNew, kNew, kOld},
                      FaultCase{"ExitsZeroWithoutTheArchive", false,
                                [](auto& f) { Set(f, "STANDIN_POWERSHELL_OUTPUT", "none"); },
                                kZipFailed, kNew, kNothing, kOld},
                      FaultCase{"ExitsZeroWithAnEmptyArchive", false,
                                [](auto& f) { Set(f, "STANDIN_POWERSHELL_OUTPUT", "empty"); },
                                kZipFailed, kNew, kEmpty, kOld}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    WinRar, FaultMatrixTest,
    ::testing::Values(FaultCase{"Missing", false,
                                [](auto& f) {
                                  WithWinRar(f);
                                  fs::remove(f.box.Native("C:\\Program Files\\WinRAR\\WinRAR.exe"));
                                },
                                kZipFailed, kNew, kNothing, kOld},
                      FaultCase{"Crashes", false,
                                [](auto& f) {
                                  WithWinRar(f);
                                  Set(f, "STANDIN_WINRAR_CRASH", "1");
                                },
                                kZipFailed, kNew, kNothing, kOld},
                      FaultCase{"DiesHalfWayThroughTheArchive", false,
                                [](auto& f) {
                                  WithWinRar(f);
                                  Set(f, "STANDIN_WINRAR_OUTPUT", "half");
                                },
                                kZipFailed, kNew, kCut, kOld},
                      FaultCase{"ExitsNonZero", false,
                                [](auto& f) {
                                  WithWinRar(f);
                                  Set(f, "STANDIN_WINRAR_EXIT", "1");
                                },
                                kZipFailed, kNew, kNew, kOld},
                      FaultCase{"ExitsZeroWithoutTheArchive", false,
                                [](auto& f) {
                                  WithWinRar(f);
                                  Set(f, "STANDIN_WINRAR_OUTPUT", "none");
                                },
                                kZipFailed, kNew, kNothing, kOld},
                      FaultCase{"ExitsZeroWithAnEmptyArchive", false,
                                [](auto& f) {
                                  WithWinRar(f);
                                  Set(f, "STANDIN_WINRAR_OUTPUT", "empty");
                                },
                                kZipFailed, kNew, kEmpty, kOld}),
    CaseName());

// The program's own archiver writes under a temporary name and replaces
// last week's archive only once the new one has read back whole: a failure
// leaves last week's archive and no temporary.
void WithBuiltinZip(FaultMatrixTest& t) { t.settings += "builtinzip=Y\r\n"; }
void BackupFolderClean(FaultMatrixTest& t) { t.ExpectBackupFolderClean(); }
// Last week's set split in three, its last volume read-only: the new archive
// cannot take the set's place, and every file of it stays as it was.
std::string LastWeeksVolume(int number) { return "last week's volume " + std::to_string(number); }
fs::path VolumeOf(const fs::path& zip, int number) {
  return fs::path(zip).replace_extension(".z0" + std::to_string(number));
}
void WithLastWeeksSplitSet(FaultMatrixTest& t) {
  WithBuiltinZip(t);
  for (int number = 1; number <= 2; ++number) {
    t.box.WriteFile(VolumeOf(t.Zip(), number), LastWeeksVolume(number));
  }
  fs::permissions(VolumeOf(t.Zip(), 2),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
void LastWeeksSplitSetWhole(FaultMatrixTest& t) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(t.Zip().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       t.Bak().filename().string(), VolumeOf(t.Zip(), 1).filename().string(),
                       VolumeOf(t.Zip(), 2).filename().string(), t.Zip().filename().string()}));
  for (int number = 1; number <= 2; ++number) {
    EXPECT_EQ(ReadFile(VolumeOf(t.Zip(), number)), LastWeeksVolume(number));
  }
}
INSTANTIATE_TEST_SUITE_P(
    BuiltinZip, FaultMatrixTest,
    ::testing::Values(FaultCase{"Succeeds", false, WithBuiltinZip, nullptr, kNew, kNew, kNew,
                                BackupFolderClean},
                      // Room for the backup, not for its archive beside it.
                      FaultCase{"DiskFullPartWay", true,
                                [](auto& f) {
                                  WithBuiltinZip(f);
                                  Set(f, "STANDIN_SQLCMD_BAK_BYTES", std::to_string(1 << 20));
                                  Set(f, "STANDIN_SQLCMD_BAK_NOISE", "1");
                                  f.MountBackupFolder(1536 << 10);
                                },
                                kZipFailed, kNew, kOld, kOld, BackupFolderClean},
                      FaultCase{"ArchiveOfTheDayReadOnly", false,
                                [](auto& f) {
                                  WithBuiltinZip(f);
                                  fs::permissions(f.Zip(), fs::perms::owner_read |
                                                               fs::perms::group_read |
                                                               fs::perms::others_read);
                                },
                                kZipFailed, kNew, kOld, kOld, BackupFolderClean},
                      FaultCase{"VolumeOfLastWeeksSetReadOnly", false, WithLastWeeksSplitSet,
                                kZipFailed, kNew, kOld, kOld, LastWeeksSplitSetWhole}),
    CaseName());

// The upload is not awaited and its outcome not judged: every curl fault is
// silent. curl writes no file the program looks at, so the output faults
// have no counterpart here.
INSTANTIATE_TEST_SUITE_P(
    Curl, FaultMatrixTest,
    ::testing::Values(
        FaultCase{"Missing", false, [](auto& f) { NoTool(f, "curl"); }, nullptr, kNew, kNew, kNew},
        FaultCase{"Crashes", false,
                  [](auto& f) {
                    CurlStandIn(f);
                    Set(f, "STANDIN_CURL_CRASH", "1");
                  },
                  nullptr, kNew, kNew, kNew,
                  [](auto& f) { EXPECT_EQ(f.box.CallCount("curl"), 1); }},
        FaultCase{"ExitsNonZero", false,
                  [](auto& f) {
                    CurlStandIn(f);
                    Set(f, "STANDIN_CURL_EXIT", "22");
                  },
                  nullptr, kNew, kNew, kNew,
                  [](auto& f) { EXPECT_EQ(f.box.CallCount("curl"), 1); }},
        FaultCase{"TelegramEndpointDown", false, [](auto&) {}, nullptr, kNew, kNew, kNew}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    LocalFiles, FaultMatrixTest,
    ::testing::Values(
        FaultCase{"ParentOfTheLocalFolderMissing", false,
                  [](auto& f) { f.settings += "LocalBackupDir=D:\\No\\Backup\r\n"; },
                  "Error: CreateDirectory {root}/d/No/Backup: No such file or directory", kOld,
                  kOld, kOld, [](auto& f) { EXPECT_EQ(f.box.CallCount("sqlcmd"), 0); }},
        FaultCase{"LocalBackupDirNamesAFile", false,
                  [](auto& f) {
                    f.box.WriteFile(f.box.Native("D:\\Backup.txt"), "a file");
                    f.settings += "LocalBackupDir=D:\\Backup.txt\r\n";
                  },
                  kDumpFailed, kOld, kOld, kOld,
                  [](auto& f) { EXPECT_EQ(ReadFile(f.box.Native("D:\\Backup.txt")), "a file"); }},
        FaultCase{"ReadOnlyBakOfTheLastRun", false,
                  [](auto& f) { fs::permissions(f.Bak(), fs::perms::owner_read); }, nullptr, kNew,
                  kNew, kNew},
        // A link is removed as a name: the file it points to, another
        // program's, keeps its content and stays read-only. (Wine shows a
        // POSIX link as the file it points to, and makes no Windows link.)
        FaultCase{"BakOfTheLastRunIsALinkToAReadOnlyFileElsewhere", true,
                  [](auto& f) {
                    const fs::path other = f.box.Native("F:\\Elsewhere\\precious.bak");
                    f.box.WriteFile(other, "another program's file");
                    fs::permissions(other, fs::perms::owner_read | fs::perms::group_read,
                                    fs::perm_options::replace);
                    fs::remove(f.Bak());
                    fs::create_symlink(other, f.Bak());
                  },
                  nullptr, kNew, kNew, kNew,
                  [](auto& f) {
                    const fs::path other = f.box.Native("F:\\Elsewhere\\precious.bak");
                    EXPECT_EQ(ReadFile(other), "another program's file");
                    EXPECT_EQ(fs::status(other).permissions(),
                              fs::perms::owner_read | fs::perms::group_read);
                    EXPECT_FALSE(fs::is_symlink(f.Bak()));
                  }},
        FaultCase{"ReadOnlyArchiveOfLastWeek", false,
                  [](auto& f) { fs::permissions(f.Zip(), fs::perms::owner_read); }, kZipFailed,
                  kNew, kOld, kOld, [](auto& f) { EXPECT_EQ(f.box.CallCount("powershell"), 0); }},
        FaultCase{"SettingsFileCannotBeRead", true, [](auto& f) { f.MakeSettingsUnreadable(); },
                  "Error: ReadLines {root}/d/korvalendium/settings.txt: Permission denied", kOld,
                  kOld, kOld},
        // A named pipe that nothing writes into: reading it would wait for ever.
        FaultCase{"SettingsFileIsANamedPipe", true,
                  [](auto& f) {
                    const fs::path pipe = f.box.Native("D:\\korvalendium\\settingsdb.txt");
                    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
                  },
                  "Error: ReadLines {root}/d/korvalendium/settingsdb.txt: not a regular file", kOld,
                  kOld, kOld}),
    CaseName());

// The share: every fault is silent, the mail and the upload still go, and
// the share keeps last week's copy with nothing beside it.
INSTANTIATE_TEST_SUITE_P(
    Share, FaultMatrixTest,
    ::testing::Values(FaultCase{"FolderMissing", false,
                                [](auto& f) {
                                  f.StartTelegram();
                                  f.settings += "NetworkPath=E:\\NoSuchShare\\\r\n";
                                },
                                nullptr, kNew, kNew, kOld, UploadArrives},
                      FaultCase{"ReadOnly", true,
                                [](auto& f) {
                                  f.StartTelegram();
                                  f.MountShare(1 << 20, true);
                                },
                                nullptr, kNew, kNew, kOld, UploadArrives},
                      // Room for last week's small copy, not for this week's archive.
                      FaultCase{"Full", true,
                                [](auto& f) {
                                  f.StartTelegram();
                                  Set(f, "STANDIN_SQLCMD_BAK_BYTES", std::to_string(1 << 20));
                                  f.MountShare(64 << 10, false);
                                },
                                nullptr, kNew, kNew, kOld, UploadArrives}),
    CaseName());

// The mail: every fault is silent, bounded by the mail stage's time limits
// (shortened in test builds), and the upload after it still goes.
INSTANTIATE_TEST_SUITE_P(
    Mail, FaultMatrixTest,
    ::testing::Values(FaultCase{"ServerDown", false, [](auto& f) { f.StartTelegram(); }, nullptr,
                                kNew, kNew, kNew, UploadArrives},
                      FaultCase{"LoginRefused", false,
                                [](auto& f) {
                                  f.StartTelegram();
                                  f.StartMail("normal", "localhost", "another password");
                                },
                                nullptr, kNew, kNew, kNew, NoMailAndUploadArrives},
                      FaultCase{"ConnectionClosedInTheData", false,
                                [](auto& f) { MailFault(f, "drop-data"); }, nullptr, kNew, kNew,
                                kNew, NoMailAndUploadArrives},
                      FaultCase{"ServerStallsInTheData", false,
                                [](auto& f) { MailFault(f, "stall-data"); }, nullptr, kNew, kNew,
                                kNew, NoMailAndUploadArrives},
                      FaultCase{"ServerNeverAnswers", false, [](auto& f) { MailFault(f, "mute"); },
                                nullptr, kNew, kNew, kNew, [](auto& f) { UploadArrives(f); }},
                      // Trusted, but made out for another host: the login must not go.
                      FaultCase{"CertificateForAnotherHost", false,
                                [](auto& f) {
                                  f.StartTelegram();
                                  f.StartMail("normal", "mail.example.org");
                                },
                                nullptr, kNew, kNew, kNew, NoMailAndUploadArrives}),
    CaseName());

// --- A copy broken off ---------------------------------------------------------

// The process id of the sandbox's program, once it runs; 0 if it does not.
pid_t FindProgram(const fs::path& program) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (fs::read_symlink(entry.path() / "exe", unreadable) == program) return std::stoi(name);
  }
  return 0;
}

// The program is killed the moment its copy appears in the share (posixOnly:
// a signal and inotify). The share keeps last week's copy under the final
// name; the copy's temporary file, of the program's own form, stays beside
// it.
// Runs the program and kills it once a file whose name `matches` is created
// in `folder`; false when none was.
bool RunKilledWhenCreated(Sandbox& box, const fs::path& folder,
                          const std::function<bool(const std::string&)>& matches,
                          Sandbox::Result& result) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return false;
  std::atomic<bool> ended = false;
  std::thread run([&] {
    result = box.Run();
    ended = true;
  });
  const fs::path program = fs::canonical(box.programFolder() / "backup");
  pid_t pid = 0;
  bool killed = false;
  // Until the kill, or the run's end without one.
  while (!killed && !ended) {
    if (pid == 0) pid = FindProgram(program);
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, pid == 0 ? 1 : 100) <= 0 || pid == 0) continue;
    alignas(inotify_event) char events[4096];
    const ssize_t count = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < count && !killed;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && matches(event->name)) killed = ::kill(pid, SIGKILL) == 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  run.join();
  ::close(watch);
  return killed;
}

// Runs the program and kills it once the network copy has created its
// temporary file on the share; false when the copy never started.
bool RunKilledDuringTheCopy(Sandbox& box, const fs::path& shareFolder, Sandbox::Result& result) {
  return RunKilledWhenCreated(
      box, shareFolder, [](const std::string&) { return true; }, result);
}

// The names in the share's folder other than `share` itself.
std::vector<fs::path> OthersBeside(const fs::path& share) {
  std::vector<fs::path> others;
  for (const fs::directory_entry& entry : fs::directory_iterator(share.parent_path())) {
    if (entry.path() != share) others.push_back(entry.path());
  }
  return others;
}

TEST(CopyInterruptedTest, ShareKeepsLastWeeksArchiveUnderTheFinalName) {
  if (kUnderWine) GTEST_SKIP() << "the program is found and killed with POSIX means";
  Sandbox box;
  const std::string day = TodayInCLocale();
  box.InstallOnPath("sqlcmd");
  box.InstallOnPath("powershell");
  const fs::path share = box.Native("E:\\Share\\Sales_" + day + ".zip");
  box.WriteFile(share, kLastWeeksShareCopy);
  // Another program's file beside the archive, named almost as a copy's is.
  const fs::path foreign = share.parent_path() / "~backup-copy-0123456789ABCDEF.tmp";
  box.WriteFile(foreign, "someone else's");
  // 40 MiB, the largest that one archive holds: the copy takes a while.
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes));
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\n" + kShareLines);
  const fs::path zip = box.Native(ZipOfDay(day));

  // Each killed run removes what the one before left: one stray file at most.
  for (int kill = 1; kill <= 2; ++kill) {
    Sandbox::Result result;
    ASSERT_TRUE(RunKilledDuringTheCopy(box, share.parent_path(), result))
        << "the copy never started, kill " << kill;
    EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
    EXPECT_EQ(ReadFile(share), kLastWeeksShareCopy);
    std::vector<fs::path> others = OthersBeside(share);
    std::erase(others, foreign);
    ASSERT_EQ(others.size(), 1u) << "kill " << kill;
    EXPECT_TRUE(IsCopyTemporaryName<char>(others[0].filename().string())) << others[0].filename();
    EXPECT_LE(fs::file_size(others[0]), fs::file_size(zip));
    std::cout << "left beside the archive: " << others[0].filename() << ", "
              << fs::file_size(others[0]) << " of " << fs::file_size(zip) << " bytes\n";
  }

  // The next good run leaves exactly the new archive, and the foreign file.
  const Sandbox::Result good = box.Run();
  EXPECT_EQ(good.exitStatus, 0);
  EXPECT_EQ(OthersBeside(share), std::vector<fs::path>{foreign});
  EXPECT_EQ(ReadFile(share), ReadFile(zip));
}

// The program's own archiver killed the moment its temporary appears: last
// week's archive stays whole under its name, the temporary beside it, and
// the next run removes that and leaves exactly the new archive.
TEST(ArchiveInterruptedTest, BackupFolderKeepsLastWeeksArchive) {
  if (kUnderWine) GTEST_SKIP() << "the program is found and killed with POSIX means";
  Sandbox box;
  const std::string day = TodayInCLocale();
  box.InstallOnPath("sqlcmd");
  const fs::path zip = box.Native(ZipOfDay(day));
  box.WriteFile(zip, kLastWeeksZip);
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes));
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\nbuiltinzip=Y\r\n");
  const fs::path bak = box.Native(kBak);

  Sandbox::Result result;
  ASSERT_TRUE(RunKilledWhenCreated(
      box, zip.parent_path(),
      [](const std::string& name) { return IsCopyTemporaryName<char>(name); }, result))
      << "no temporary was made";
  EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
  EXPECT_EQ(ReadFile(zip), kLastWeeksZip);
  std::vector<fs::path> others = OthersBeside(zip);
  std::erase(others, bak);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_TRUE(IsCopyTemporaryName<char>(others[0].filename().string())) << others[0].filename();

  const Sandbox::Result good = box.Run();
  EXPECT_EQ(good.exitStatus, 0) << good.standardError;
  EXPECT_EQ(OthersBeside(zip), std::vector<fs::path>{bak});
  EXPECT_NE(ReadFile(zip), kLastWeeksZip);
  EXPECT_EQ(Shell("unzip -tqq " + ShellQuoted(zip.string())), 0);
}

}  // namespace
}  // namespace backup::testing
