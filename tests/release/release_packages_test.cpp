// Checks of the release packages: what each holds, their text files (CR LF,
// whole, the notices and the README), the settings example as
// the program's own reader reads it, the programs inside (imports, strip,
// version, endpoints), backup.exe under wine, and the Task Scheduler task.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "distribution/destinations.h"
#include "platform/text_lines.h"
#include "settings/settings_reader.h"
#include "settings/settings_store.h"
#include "tests/support/test_folders.h"
#include "tests/support/test_servers.h"

namespace backup::testing {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = BACKUP_VERSION;
const fs::path kPackages = BACKUP_PACKAGES_DIR;
const std::string kWindowsPackage = "backup-" + kVersion + "-windows-x64.zip";
const std::string kLinuxTop = "backup-" + kVersion + "-linux-x86_64";
const std::string kLinuxPackage = kLinuxTop + ".tar.gz";

// Every key the program reads, all of them in the example, and its switches.
const std::vector<std::string> kKeys(KnownSettingsKeys().Names().begin(),
                                     KnownSettingsKeys().Names().end());
const std::vector<std::string> kFlags(KnownSettingsKeys().Switches().begin(),
                                      KnownSettingsKeys().Switches().end());
// Every secret, and where a placeholder would send a backup to someone:
// empty.
std::vector<std::string> EmptyInTheExample() {
  std::vector<std::string> keys(KnownSettingsKeys().Secrets().begin(),
                                KnownSettingsKeys().Secrets().end());
  for (const char* key : {"TgChatId", "S3Bucket", "S3AccessKey"}) keys.push_back(key);
  return keys;
}
const std::vector<std::string> kEmptyInTheExample = EmptyInTheExample();

// DLLs of Windows itself that the program may import; anything else would
// have to be shipped beside it.
const std::set<std::string> kWindowsDlls = {
    "advapi32.dll", "bcrypt.dll",  "crypt32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll",
    "ws2_32.dll",   "secur32.dll", "shell32.dll", "ole32.dll",    "ntdll.dll",  "iphlpapi.dll"};

struct Captured {
  int status = -1;
  std::string output;
};

// Runs a shell command line and gives its exit status and standard output.
Captured Capture(const std::string& commandLine) {
  Captured captured;
  FILE* pipe = ::popen((commandLine + " </dev/null").c_str(), "r");
  if (pipe == nullptr) return captured;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    captured.output.append(buffer, read);
  const int wait = ::pclose(pipe);
  captured.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return captured;
}

std::string Quoted(const fs::path& path) { return ShellQuoted(path.string()); }

// The name of a file on wine's Z: drive, the root folder.
std::string WindowsName(const fs::path& path) {
  std::string name = "Z:" + fs::absolute(path).string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Runs a Windows program under wine in the tests' own prefix, its standard
// output and error going to files of `folder`: the first program of a wine
// session starts wine's own background processes, which keep its handles,
// so a pipe would stay open until the prefix's wineserver ends.
struct WineRun {
  int status = -1;
  std::string output;
  std::string errors;
};
WineRun UnderWine(const fs::path& folder, const std::string& programAndArguments) {
  const fs::path output = folder / "wine-stdout.txt";
  const fs::path errors = folder / "wine-stderr.txt";
  WineRun run;
  run.status = Shell("sh " + ShellQuoted(BACKUP_WINE_RUN) + " " + ShellQuoted(BACKUP_WINE_PREFIX) +
                     " " + programAndArguments + " >" + Quoted(output) + " 2>" + Quoted(errors));
  run.output = ReadFile(output);
  run.errors = ReadFile(errors);
  return run;
}

TEST(ReleasePackageContents, EachPackageHoldsExactlyTheListedFiles) {
  struct Case {
    std::string package;
    std::string listing;
    std::vector<std::string> files;
  };
  const std::string doc = kLinuxTop + "/share/doc/backup/";
  const std::vector<Case> cases = {
      {kWindowsPackage,
       "unzip -Z1",
       {"README.txt", "quick-start.txt", "administrators-guide.txt", "backup-task.xml",
        "backup.exe", "backup-check.exe", "LICENSE.txt", "settings.txt.example",
        "THIRD-PARTY-NOTICES.txt"}},
      {kLinuxPackage,
       "tar -tzf",
       {kLinuxTop + "/README.txt", doc + "quick-start.txt", doc + "administrators-guide.txt",
        doc + "settings.txt.example", doc + "LICENSE.txt", doc + "THIRD-PARTY-NOTICES.txt",
        kLinuxTop + "/bin/backup", kLinuxTop + "/bin/backup-check"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    const Captured listing = Capture(c.listing + " " + Quoted(kPackages / c.package));
    ASSERT_EQ(listing.status, 0) << "cannot list " << (kPackages / c.package).string();
    std::vector<std::string> files;
    for (const std::string& entry : OutputLines(listing.output)) {
      if (!entry.empty() && entry.back() != '/') files.push_back(entry);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
  }
}

// Both packages, unpacked into the test's own folder.
class ReleasePackages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shell("mkdir -p " + Quoted(windows_) + " " + Quoted(linuxTop_.parent_path()) +
                    " && unzip -q " + Quoted(kPackages / kWindowsPackage) + " -d " +
                    Quoted(windows_) + " && tar -xzf " + Quoted(kPackages / kLinuxPackage) +
                    " -C " + Quoted(linuxTop_.parent_path())),
              0)
        << "cannot unpack the packages of " << kPackages.string();
  }

  fs::path Example() const { return windows_ / "settings.txt.example"; }
  SettingsStore ReadExample() const {
    SettingsStore store;
    ReadSettingsLines(SplitLines(ReadFile(Example())), "settings.txt.example", store);
    return store;
  }

  TempFolder folder_;
  const fs::path windows_ = folder_.Path() / "windows";
  const fs::path linuxTop_ = folder_.Path() / "linux" / kLinuxTop;
  const fs::path linuxDoc_ = linuxTop_ / "share" / "doc" / "backup";
};

TEST_F(ReleasePackages, TextFilesEndEveryLineInCrLfAndAreTheSameInBothPackages) {
  struct Case {
    std::string name;
    bool inLinuxPackage;
  };
  const std::vector<Case> cases = {
      {"settings.txt.example", true}, {"administrators-guide.txt", true}, {"quick-start.txt", true},
      {"LICENSE.txt", true},          {"THIRD-PARTY-NOTICES.txt", true},  {"README.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ReadFile(windows_ / c.name);
    ASSERT_FALSE(text.empty());
    if (c.inLinuxPackage) {
      EXPECT_EQ(text, ReadFile(linuxDoc_ / c.name));
    }
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a lone LF at byte " << at;
    }
  }
}

// The packaged text as its source has it: CR LF back to LF.
std::string WithLfLineEnds(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  }
  return lf;
}

// "" when the texts are equal; otherwise the first line where they differ.
std::string FirstDifference(const std::string& packaged, const std::string& source) {
  if (packaged == source) return "";
  const std::vector<std::string> a = OutputLines(packaged);
  const std::vector<std::string> b = OutputLines(source);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string left = i < a.size() ? a[i] : "(end)";
    const std::string right = i < b.size() ? b[i] : "(end)";
    if (left != right) {
      return "line " + std::to_string(i + 1) + ": packaged \"" + left + "\", source \"" + right +
             "\"";
    }
  }
  return "the line ends differ";
}

TEST_F(ReleasePackages, TextFilesAreTheirSourcesWhole) {
  const fs::path source = BACKUP_SOURCE_DIR;
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"administrators-guide.txt", source / "doc" / "administrators-guide.md"},
      {"quick-start.txt", source / "doc" / "quick-start.md"},
      {"LICENSE.txt", source / "LICENSE"},
      {"THIRD-PARTY-NOTICES.txt", source / "THIRD-PARTY-NOTICES.txt"},
      {"settings.txt.example", source / "packaging" / "settings.txt.example"},
  };
  for (const auto& [packaged, original] : cases) {
    SCOPED_TRACE(packaged);
    const std::string text = ReadFile(original);
    ASSERT_FALSE(text.empty()) << "cannot read " << original.string();
    EXPECT_EQ(FirstDifference(WithLfLineEnds(ReadFile(windows_ / packaged)), WithLfLineEnds(text)),
              "");
  }
}

// Every line of a text that is read in Notepad or a console within 100
// characters; with `commandsAside`, the lines of a fenced block (a command
// that must stay one line to be copied) aside.
void ExpectLinesFitTheScreen(const std::vector<std::string>& lines, bool commandsAside) {
  bool command = false;
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string& line = lines[number - 1];
    const std::size_t start = line.find_first_not_of(' ');
    if (commandsAside && start != std::string::npos && line.compare(start, 3, "```") == 0) {
      command = !command;
      continue;
    }
    if (command) continue;
    const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(characters, 100) << "line " << number << ": " << line;
  }
}

// The quick start fits a screen's width, and its length is a quick start's;
// the guide's prose and lists fit too (a table would be wider: it has none),
// and so do both READMEs, the first text a new administrator opens.
TEST_F(ReleasePackages, QuickStartAndGuideFitTheScreenTheyAreReadOn) {
  const std::vector<std::string> quickStart = OutputLines(ReadFile(windows_ / "quick-start.txt"));
  ASSERT_FALSE(quickStart.empty());
  EXPECT_LE(quickStart.size(), 150u);
  ExpectLinesFitTheScreen(quickStart, false);
  const std::vector<std::string> guide =
      OutputLines(ReadFile(windows_ / "administrators-guide.txt"));
  ASSERT_FALSE(guide.empty());
  ExpectLinesFitTheScreen(guide, true);
  for (const fs::path& readme : {windows_ / "README.txt", linuxTop_ / "README.txt"}) {
    SCOPED_TRACE(readme.string());
    const std::vector<std::string> lines = OutputLines(ReadFile(readme));
    ASSERT_FALSE(lines.empty());
    ExpectLinesFitTheScreen(lines, false);
  }
}

// Each README points to the quick start before anything else, and the
// guide's S3 policy grants no listing, which nothing uses.
TEST_F(ReleasePackages, ReadmesNameTheQuickStartFirstAndThePolicyListsNothing) {
  for (const fs::path& readme : {windows_ / "README.txt", linuxTop_ / "README.txt"}) {
    SCOPED_TRACE(readme.string());
    const std::string text = ReadFile(readme);
    const std::size_t quickStart = text.find("quick-start.txt");
    ASSERT_NE(quickStart, std::string::npos);
    EXPECT_EQ(text.find(".txt"), quickStart + std::string("quick-start").size());
    EXPECT_NE(text.find("takes no options"), std::string::npos);
  }
  const std::string linuxReadme = ReadFile(linuxTop_ / "README.txt");
  EXPECT_NE(linuxReadme.find("/mnt/d/korvalendium/settings.txt"), std::string::npos);
  EXPECT_NE(linuxReadme.find("builtinzip=Y"), std::string::npos);
  const std::string guide = ReadFile(windows_ / "administrators-guide.txt");
  EXPECT_EQ(guide.find("s3:ListBucket\""), std::string::npos);
}

TEST_F(ReleasePackages, NoticesCarryCurlsLicenceAsTheCurlSourceOfTheBuildHasIt) {
  const fs::path curl = BACKUP_CURL_SOURCE_DIR;
  const std::string licence = WithLfLineEnds(ReadFile(curl / "COPYING"));
  ASSERT_FALSE(licence.empty()) << "no curl source at " << curl.string();
  const std::string notices = WithLfLineEnds(ReadFile(windows_ / "THIRD-PARTY-NOTICES.txt"));
  EXPECT_NE(notices.find(licence), std::string::npos) << "curl's COPYING, whole";

  // The version the notices name is the one the source holds.
  const std::string header = ReadFile(curl / "include" / "curl" / "curlver.h");
  const std::string define = "#define LIBCURL_VERSION \"";
  const std::size_t at = header.find(define);
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + define.size();
  const std::string version = header.substr(from, header.find('"', from) - from);
  EXPECT_NE(notices.find("curl " + version + " source"), std::string::npos) << version;
}

TEST_F(ReleasePackages, WindowsReadmeNamesEveryFileAndTheChecksumCommands) {
  const std::string readme = ReadFile(windows_ / "README.txt");
  for (const fs::directory_entry& entry : fs::directory_iterator(windows_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(readme.find("\r\n  " + name + " "), std::string::npos) << name << " is not described";
  }
  EXPECT_NE(readme.find("certutil -hashfile " + kWindowsPackage + " SHA256\r\n"),
            std::string::npos);
  EXPECT_NE(readme.find("Get-FileHash -LiteralPath " + kWindowsPackage + " -Algorithm SHA256"),
            std::string::npos);
  EXPECT_NE(readme.find(kWindowsPackage + ".sha256"), std::string::npos);
}

TEST_F(ReleasePackages, SettingsExampleSetsEveryKeyWithEveryFlagOff) {
  const SettingsStore store = ReadExample();
  for (const std::string& key : kKeys) EXPECT_TRUE(store.Exists(key)) << key;
  for (const std::string& flag : kFlags) {
    EXPECT_FALSE(IsFlagOn(store, flag)) << flag << "=" << store.Item(flag);
  }
}

TEST_F(ReleasePackages, SettingsExampleHoldsOnlyKnownKeysEachGroupUnderADescription) {
  const std::vector<std::string> lines = SplitLines(ReadFile(Example()));
  bool previousIsText = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
    const bool setting = line.find('=') != std::string::npos;
    if (setting) {
      // The reader takes the line for one of the program's keys.
      SettingsStore one;
      ReadSettingsLines({line}, "settings.txt.example", one);
      EXPECT_TRUE(std::any_of(kKeys.begin(), kKeys.end(),
                              [&](const std::string& key) { return one.Exists(key); }));
      EXPECT_TRUE(previousIsText) << "a group of settings without a line above it saying what "
                                     "it is for";
    }
    previousIsText = !line.empty();
  }
}

TEST_F(ReleasePackages, SettingsExampleHoldsNoSecretAndNoRealAddress) {
  const SettingsStore store = ReadExample();
  for (const std::string& key : kEmptyInTheExample) EXPECT_EQ(store.Item(key), "") << key;
  // example.com is reserved for documentation: nothing is ever delivered there.
  for (const std::string key : {"GmailUser", "GmailTo"}) {
    EXPECT_TRUE(store.Item(key).ends_with("@example.com")) << key << "=" << store.Item(key);
  }
}

// True when `binary` holds a URL of scheme http(s) or smtp(s) whose host is a
// loopback address: a test build's endpoint.
bool HoldsLoopbackUrl(const std::string& binary) {
  for (const std::string scheme : {"http://", "https://", "smtp://", "smtps://"}) {
    for (std::size_t at = binary.find(scheme); at != std::string::npos;
         at = binary.find(scheme, at + 1)) {
      const std::string_view host = std::string_view(binary).substr(at + scheme.size(), 10);
      if (host.starts_with("localhost") || host.starts_with("127.") || host.starts_with("[::1]")) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(ReleasePackages, ProgramsAreStrippedAndHoldTheVersionAndTheShippedEndpoints) {
  struct Case {
    std::string name;
    fs::path program;
    std::string objdump;
    bool uploads;  // the backup, which paces the Telegram upload; its check sends none
  };
  const std::vector<Case> cases = {
      {"backup.exe", windows_ / "backup.exe", BACKUP_MINGW_OBJDUMP, true},
      {"backup-check.exe", windows_ / "backup-check.exe", BACKUP_MINGW_OBJDUMP, false},
      {"backup (Linux)", linuxTop_ / "bin" / "backup", "objdump", true},
      {"backup-check (Linux)", linuxTop_ / "bin" / "backup-check", "objdump", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Captured sections = Capture(c.objdump + " -h " + Quoted(c.program));
    ASSERT_EQ(sections.status, 0);
    EXPECT_EQ(sections.output.find(".debug"), std::string::npos) << sections.output;
    const Captured symbols = Capture(c.objdump + " -t " + Quoted(c.program));
    EXPECT_NE(symbols.output.find("no symbols"), std::string::npos) << "a symbol table";

    const std::string binary = ReadFile(c.program);
    EXPECT_NE(binary.find("backup version " + kVersion + '\0'), std::string::npos);
    EXPECT_NE(binary.find(std::string("https://api.telegram.org") + '\0'), std::string::npos);
    EXPECT_NE(binary.find(std::string("smtps://smtp.gmail.com:465") + '\0'), std::string::npos);
    EXPECT_FALSE(HoldsLoopbackUrl(binary));
    // The test builds' certificate for the local mail server.
    EXPECT_EQ(binary.find("mail-tls"), std::string::npos);
    // The upload's shipped rate, within the Bot API's limit for a group,
    // and not the test builds' faster one.
    if (c.uploads) {
      EXPECT_NE(binary.find(std::string("20/m") + '\0'), std::string::npos);
    }
    EXPECT_EQ(binary.find(std::string("10/s") + '\0'), std::string::npos);
  }
}

// The backup a windowed program, so that no console window opens when the
// Task Scheduler starts it; its preflight check a console program, run from
// a Command Prompt that shows its lines.
TEST_F(ReleasePackages, WindowsProgramsAreOfTheirKindAndImportOnlyDllsOfWindows) {
  struct Case {
    std::string program;
    std::string subsystem;  // as objdump -p writes it: 2 Windows GUI, 3 Windows console
  };
  for (const Case& c : {Case{"backup.exe", "00000002"}, Case{"backup-check.exe", "00000003"}}) {
    SCOPED_TRACE(c.program);
    const Captured headers =
        Capture(std::string(BACKUP_MINGW_OBJDUMP) + " -p " + Quoted(windows_ / c.program));
    ASSERT_EQ(headers.status, 0);
    std::vector<std::string> dlls;
    std::string subsystem;
    for (const std::string& line : OutputLines(headers.output)) {
      std::istringstream words(line);
      std::string first, second, third;
      words >> first >> second >> third;
      if (first == "Subsystem") subsystem = second;
      if (first == "DLL" && second == "Name:") {
        std::transform(third.begin(), third.end(), third.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        dlls.push_back(third);
      }
    }
    EXPECT_EQ(subsystem, c.subsystem);
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) EXPECT_TRUE(kWindowsDlls.contains(dll)) << dll;
  }
}

TEST_F(ReleasePackages, VersionResourcesAndManifestsReadBackUnderWine) {
  // The copyright is the licence's own.
  std::string copyright;
  for (const std::string& line : OutputLines(ReadFile(fs::path(BACKUP_SOURCE_DIR) / "LICENSE"))) {
    if (copyright.empty() && line.starts_with("Copyright ")) copyright = line;
  }
  ASSERT_FALSE(copyright.empty());
  struct Case {
    std::string program;
    std::string description;
  };
  for (const Case& c : {Case{"backup.exe", "Backup of a SQL Server database"},
                        Case{"backup-check.exe", "Preflight check of the backup's settings"}}) {
    SCOPED_TRACE(c.program);
    const WineRun check =
        UnderWine(folder_.Path(), ShellQuoted(BACKUP_VERSION_CHECK) + " " +
                                      ShellQuoted(WindowsName(windows_ / c.program)));
    ASSERT_EQ(check.status, 0) << check.output;
    const std::vector<std::string> lines = OutputLines(check.output);
    const std::vector<std::string> expectedLines = {"ProductName=Backup",
                                                    "FileDescription=" + c.description,
                                                    "FileVersion=" + kVersion,
                                                    "ProductVersion=" + kVersion,
                                                    "OriginalFilename=" + c.program,
                                                    "Fixed=" + kVersion + ".0",
                                                    "CompanyName=Backup",
                                                    "LegalCopyright=" + copyright};
    for (const std::string& expected : expectedLines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    const std::size_t manifest = check.output.find("Manifest:");
    ASSERT_NE(manifest, std::string::npos);
    const std::string text = check.output.substr(manifest);
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
              std::string::npos)
        << "Windows 10 and 11";
    // A code page of the manifest's own would replace the ANSI code page that
    // the settings files are decoded with.
    EXPECT_EQ(text.find("activeCodePage"), std::string::npos);
  }
}

TEST_F(ReleasePackages, WindowsPreflightCheckTellsItsVersionUnderWine) {
  const WineRun run = UnderWine(
      folder_.Path(), ShellQuoted(WindowsName(windows_ / "backup-check.exe")) + " --version");
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(run.output, "backup-check version " + kVersion + "\r\n");
}

TEST_F(ReleasePackages, WindowsProgramWithoutSettingsEndsWithStatus1AndTheSettingsMessage) {
  // The prefix, made by a first program; then its D: drive, an empty folder.
  UnderWine(folder_.Path(), ShellQuoted(BACKUP_VERSION_CHECK));
  const fs::path drive = folder_.Path() / "empty-d";
  fs::create_directories(drive);
  const fs::path link = fs::path(BACKUP_WINE_PREFIX) / "dosdevices" / "d:";
  fs::remove(link);
  fs::create_directory_symlink(drive, link);

  const WineRun run = UnderWine(folder_.Path(), ShellQuoted(WindowsName(windows_ / "backup.exe")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("Backup: settings.txt missing or incomplete.\n"), std::string::npos)
      << run.errors;
  EXPECT_TRUE(fs::is_empty(drive)) << "the run wrote to D:";
}

TEST_F(ReleasePackages, TaskSchedulerTaskCarriesTheNightlySettings) {
  const Captured check = Capture("/usr/bin/python3 " + ShellQuoted(BACKUP_TASK_XML_CHECK) + " " +
                                 Quoted(windows_ / "backup-task.xml") + " " +
                                 ShellQuoted("C:\\Program Files\\Backup\\backup.exe") + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(ReleasePackages, WineTaskSchedulerRegistersTheTask) {
  // Wine's schtasks parses the XML and refuses a malformed one; it keeps
  // less of the task than Windows does, so this checks the form only.
  const WineRun created =
      UnderWine(folder_.Path(), "schtasks /create /f /tn BackupReleaseCheck /xml " +
                                    ShellQuoted(WindowsName(windows_ / "backup-task.xml")));
  EXPECT_EQ(created.status, 0) << created.output << created.errors;
}

}  // namespace
}  // namespace backup::testing
