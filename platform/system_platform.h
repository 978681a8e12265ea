#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace backup {

class ChildProcess;

// The platform of the system this program is built for, implemented in
// posix/ or win32/ (one file a service, the same files on both sides).
//
// On Windows every call goes to the wide (UTF-16) API, the program's UTF-8
// texts converted at that boundary, and paths are used as they are given:
// no mapping, no normalisation, no long-path prefix. On POSIX systems
// Windows paths are mapped under a drive root (see MapWindowsPath), and the
// ANSI code page is UTF-8, so settings files are taken byte for byte.
class SystemPlatform final : public Platform {
 public:
#ifdef _WIN32
  SystemPlatform() = default;
#else
  explicit SystemPlatform(std::string driveRoot);
#endif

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
  std::unique_ptr<OutputFile> CreateTemporaryBeside(const std::string& target) override;
  std::unique_ptr<AsideFile> MoveAside(const std::string& path) override;
  void RemoveLeftTemporaries(const std::string& folder) override;
  LocalDateTime LastWritten(const std::string& path) override;
  void ProbeWritable(const std::string& folder) override;
  std::uint64_t FreeSpace(const std::string& folder) override;
  void ExpectFolder(const std::string& folder) override;
  std::string CurrentAccount() override;
  std::vector<FolderFile> ListFiles(const std::string& folder) override;
  std::vector<FolderReader> FolderReaders(const std::string& folder) override;
  void ShowCritical(const std::string& text, const std::string& details) override;
  void WriteOutputLine(const std::string& line) override;
  std::optional<int> OutputWidth() override;
  void Beep() override;
  void Sleep(unsigned milliseconds) override;
  std::string DayTag() override;
  std::string ProgramFolder() override;
  std::string NativePath(const std::string& path) override;
  std::string ComputerName() override;
  std::string LocalTime() override;

 private:
  // Starts the command's program, found at `programPath`, after RunCommand's
  // checks: the system's own part of RunCommand (see run_command.cpp).
  std::unique_ptr<ChildProcess> StartChild(const Command& command, const std::string& programPath,
                                           bool wait);

#ifndef _WIN32
  std::string driveRoot_;
#endif
};

}  // namespace backup
