#pragma once

#include <string>

#include "platform/platform.h"

namespace backup {

// The platform on Windows. Every call goes to the wide (UTF-16) API; the
// program's UTF-8 texts are converted at that boundary. Paths are used as
// they are given: no mapping, no normalisation, no long-path prefix.
class Win32Platform final : public Platform {
 public:
  int RunCommand(const Command& command, bool wait) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  void CreateDirectory(const std::string& path) override;
  void ClearAttributes(const std::string& path) override;
  void DeleteFile(const std::string& path) override;
  std::uint64_t FileLength(const std::string& path) override;
  void CopyFile(const std::string& source, const std::string& target) override;
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override;
  std::vector<std::string> ReadLines(const std::string& path) override;
  void ShowCritical(const std::string& text) override;
  void Beep() override;
  void Sleep(unsigned milliseconds) override;
  std::string DayTag() override;
  std::string ProgramFolder() override;
  std::string NativePath(const std::string& path) override;
};

}  // namespace backup
