#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace backup::testing {

// A platform held in memory that records what it was asked to do, so a test
// reads like the behaviour it checks. Files live in `files`, keyed by their
// exact path text; every operation appends one line to `journal`, in order.
class FakePlatform : public Platform {
 public:
  struct File {
    std::string content;
    // Stands in for content.size() when set, so huge files cost nothing.
    std::optional<std::uint64_t> length;
    bool isDirectory = false;
    bool readOnly = false;
    bool hidden = false;
    bool system = false;
    // What ListFiles gives as its last write: newer is larger.
    std::uint64_t lastWritten = 0;
    // What LastWritten gives.
    LocalDateTime written{2026, 12, 18, 2, 0, 4};
  };

  struct RunRecord {
    Command command;
    bool wait = false;
  };

  std::map<std::string, File> files;
  std::vector<std::string> journal;
  std::vector<RunRecord> runs;
  std::vector<std::string> criticalMessages;
  // The details given with each of criticalMessages.
  std::vector<std::string> criticalDetails;
  // Every line written to standard output, in order.
  std::vector<std::string> outputLines;

  std::string dayTag = "Mon";
  std::string computerName = "SQLSRV01";
  std::string localTime = "2026-12-18 02:00:05";
  std::string programFolder = "C:\\Tools\\Backup";
  // Programs that can be started; any other program fails to start, as a
  // program missing from the search path does.
  std::vector<std::string> installedPrograms = {"sqlcmd", "powershell", "curl"};
  // What a started program does and the exit status it gives; by default it
  // does nothing and gives 0.
  std::function<int(FakePlatform&, const Command&)> onRun;
  // What a started program prints when it is waited for; nothing by default.
  std::function<std::string(const Command&)> printed;
  // FreeSpace of a folder, by its exact path text; any other folder has
  // plenty.
  std::map<std::string, std::uint64_t> freeSpace;
  static constexpr std::uint64_t kPlentyOfSpace = std::uint64_t{1} << 40;
  // FolderReaders of a folder, by its exact path text; none for any other.
  std::map<std::string, std::vector<FolderReader>> folderReaders;
  // The bytes that output files may still write in all, as a disk's free
  // space: a write beyond it fails as a full disk does. Unlimited by default.
  std::optional<std::uint64_t> writableBytes;
  // Called as an output file is finished, with its temporary's path and
  // content: a test may change the content, as a bad disk would.
  std::function<void(const std::string&, std::string&)> onFinish;
  // How NativePath maps a path; identity by default, as on Windows.
  std::function<std::string(const std::string&)> nativePath;

  // Makes `operation` (a method name such as "DeleteFile") on `path` throw
  // Failure with `description`.
  void FailOn(const std::string& operation, const std::string& path,
              const std::string& description);

  // Helpers for setting up files.
  File& AddFile(const std::string& path, const std::string& content = "");
  File& AddFileOfLength(const std::string& path, std::uint64_t length);
  void AddDirectory(const std::string& path);
  // Makes `name` another spelling of the file at `path` (a link, the same
  // folder written differently), which only SameFile sees.
  void AddOtherName(const std::string& name, const std::string& path);

  // The journal lines that begin with `prefix`.
  std::vector<std::string> JournalOf(const std::string& prefix) const;

  CommandResult RunCommand(const Command& command, bool wait) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  void CreateDirectory(const std::string& path) override;
  void ClearAttributes(const std::string& path) override;
  void DeleteFile(const std::string& path) override;
  std::uint64_t FileLength(const std::string& path) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  void CopyFile(const std::string& source, const std::string& target) override;
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override;
  std::vector<std::string> ReadLines(const std::string& path) override;
  // Temporaries are named "~backup-copy-<counter in 16 digits>.tmp", in
  // order; each write appends to the file's content at once. FailOn
  // ("CreateTemporaryBeside", target), ("Finish", temporary) and
  // ("RenameOver", target) make those fail; a read-only target is refused.
  std::unique_ptr<OutputFile> CreateTemporaryBeside(const std::string& target) override;
  // Renames the file to the next temporary name, as CreateTemporaryBeside
  // names them; the aside file holds it as an output file does. FailOn
  // ("MoveAside", path), ("PutBack", path) and ("Remove", temporary) make
  // those fail; a read-only file or a folder is refused.
  std::unique_ptr<AsideFile> MoveAside(const std::string& path) override;
  // Removes the files of the temporaries' form in the folder that no output
  // or aside file holds.
  void RemoveLeftTemporaries(const std::string& folder) override;
  LocalDateTime LastWritten(const std::string& path) override;
  // Any folder of `files` takes the probe, as does a drive's top ("D:\");
  // FailOn("ProbeWritable", folder) makes one refuse it.
  void ProbeWritable(const std::string& folder) override;
  std::uint64_t FreeSpace(const std::string& folder) override;
  // Any folder of `files` and a drive's top are there; FailOn("ExpectFolder",
  // folder) gives another failure.
  void ExpectFolder(const std::string& folder) override;
  std::string CurrentAccount() override { return account; }
  std::string account = "TESTHOST\\admin";
  std::vector<FolderFile> ListFiles(const std::string& folder) override;
  std::vector<FolderReader> FolderReaders(const std::string& folder) override;
  void ShowCritical(const std::string& text, const std::string& details) override;
  void WriteOutputLine(const std::string& line) override;
  std::optional<int> OutputWidth() override { return outputWidth; }
  // None: the output goes to a file.
  std::optional<int> outputWidth;
  void Beep() override;
  void Sleep(unsigned milliseconds) override;
  std::string DayTag() override;
  std::string ProgramFolder() override;
  std::string NativePath(const std::string& path) override;
  // FailOn("ComputerName", "") and FailOn("LocalTime", "") make these fail.
  std::string ComputerName() override;
  std::string LocalTime() override;

 private:
  // Guards `journal`; a copy of the platform has a lock of its own.
  struct JournalLock {
    std::mutex mutex;
    JournalLock() = default;
    JournalLock(const JournalLock&) {}
    JournalLock& operator=(const JournalLock&) { return *this; }
  };
  JournalLock journalLock_;
  // A folder of `files` (written with or without its trailing separator),
  // or a drive's top.
  bool IsFolder(const std::string& folder) const;
  void Record(const std::string& line);
  void ThrowIfFailing(const std::string& operation, const std::string& path);
  File& Existing(const std::string& operation, const std::string& path);

  class FakeOutputFile;
  class FakeAsideFile;
  // The next temporary's path in the folder of `target`.
  std::string NextTemporary(const std::string& target);
  std::map<std::string, std::string> failures_;
  // The temporaries that output and aside files hold open, and how many were made.
  std::vector<std::string> heldTemporaries_;
  std::uint64_t temporariesMade_ = 0;
  std::map<std::string, std::string> otherNames_;
};

}  // namespace backup::testing
