#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/temporary_name.h"

#include "platform/failure.h"
#include "platform/text_lines.h"

namespace backup::testing {
namespace {

std::string FailureKey(const std::string& operation, const std::string& path) {
  return operation + " " + path;
}

// The parent folder of a Windows path text, or empty for a bare name.
std::string ParentOf(const std::string& path) {
  const auto separator = path.find_last_of('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// A folder's path text without the separator it may end with.
std::string FolderKey(const std::string& folder) {
  return !folder.empty() && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
}

// "D:", as a folder's key: a drive's top is always there.
bool IsDriveKey(const std::string& key) { return key.size() == 2 && key[1] == ':'; }

}  // namespace

void FakePlatform::FailOn(const std::string& operation, const std::string& path,
                          const std::string& description) {
  failures_[FailureKey(operation, path)] = description;
}

FakePlatform::File& FakePlatform::AddFile(const std::string& path, const std::string& content) {
  File& file = files[path];
  file = File{};
  file.content = content;
  return file;
}

FakePlatform::File& FakePlatform::AddFileOfLength(const std::string& path, std::uint64_t length) {
  File& file = AddFile(path);
  file.length = length;
  return file;
}

void FakePlatform::AddDirectory(const std::string& path) {
  File& folder = AddFile(path);
  folder.isDirectory = true;
}

void FakePlatform::AddOtherName(const std::string& name, const std::string& path) {
  otherNames_[name] = path;
}

std::vector<std::string> FakePlatform::JournalOf(const std::string& prefix) const {
  std::vector<std::string> lines;
  std::copy_if(journal.begin(), journal.end(), std::back_inserter(lines),
               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  return lines;
}

// A stage may read files from several threads at once (the parts of an
// upload).
void FakePlatform::Record(const std::string& line) {
  const std::lock_guard<std::mutex> lock(journalLock_.mutex);
  journal.push_back(line);
}

void FakePlatform::ThrowIfFailing(const std::string& operation, const std::string& path) {
  auto it = failures_.find(FailureKey(operation, path));
  if (it != failures_.end()) throw Failure(it->second);
}

FakePlatform::File& FakePlatform::Existing(const std::string& operation, const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) throw Failure(operation + ": The system cannot find the file specified.");
  return it->second;
}

CommandResult FakePlatform::RunCommand(const Command& command, bool wait) {
  Record("RunCommand " + command.program);
  runs.push_back({command, wait});
  ThrowIfFailing("RunCommand", command.program);
  const bool installed = std::find(installedPrograms.begin(), installedPrograms.end(),
                                   command.program) != installedPrograms.end() ||
                         FileExists(command.program);
  if (!installed) throw Failure("RunCommand: The system cannot find the file specified.");
  const int status = onRun ? onRun(*this, command) : 0;
  if (!wait) return {};
  return {status, printed ? printed(command) : std::string()};
}

bool FakePlatform::FileExists(const std::string& path) {
  ThrowIfFailing("FileExists", path);
  auto it = files.find(path);
  return it != files.end() && !it->second.isDirectory && !it->second.hidden && !it->second.system;
}

bool FakePlatform::DirectoryExists(const std::string& path) {
  ThrowIfFailing("DirectoryExists", path);
  auto it = files.find(path);
  return it != files.end() && !it->second.hidden && !it->second.system;
}

void FakePlatform::CreateDirectory(const std::string& path) {
  Record("CreateDirectory " + path);
  ThrowIfFailing("CreateDirectory", path);
  if (files.count(path) != 0)
    throw Failure("CreateDirectory: Cannot create a file when that file already exists.");
  const std::string parent = ParentOf(path);
  // A bare drive ("D:") always exists.
  const bool parentExists = parent.empty() || (parent.size() == 2 && parent[1] == ':') ||
                            (files.count(parent) != 0 && files[parent].isDirectory);
  if (!parentExists) throw Failure("CreateDirectory: The system cannot find the path specified.");
  AddDirectory(path);
}

void FakePlatform::ClearAttributes(const std::string& path) {
  Record("ClearAttributes " + path);
  ThrowIfFailing("ClearAttributes", path);
  File& file = Existing("ClearAttributes", path);
  file.readOnly = file.hidden = file.system = false;
}

void FakePlatform::DeleteFile(const std::string& path) {
  Record("DeleteFile " + path);
  ThrowIfFailing("DeleteFile", path);
  File& file = Existing("DeleteFile", path);
  if (file.readOnly || file.isDirectory) throw Failure("DeleteFile: Access is denied.");
  files.erase(path);
}

std::uint64_t FakePlatform::FileLength(const std::string& path) {
  ThrowIfFailing("FileLength", path);
  const File& file = Existing("FileLength", path);
  return file.length ? *file.length : file.content.size();
}

bool FakePlatform::SameFile(const std::string& first, const std::string& second) {
  ThrowIfFailing("SameFile", first);
  const auto fileOf = [&](const std::string& path) {
    const auto other = otherNames_.find(path);
    return other == otherNames_.end() ? path : other->second;
  };
  const std::string file = fileOf(first);
  return files.count(file) != 0 && file == fileOf(second);
}

void FakePlatform::CopyFile(const std::string& source, const std::string& target) {
  Record("CopyFile " + source + " -> " + target);
  ThrowIfFailing("CopyFile", target);
  File copy = Existing("CopyFile", source);
  copy.readOnly = copy.hidden = copy.system = false;
  files[target] = copy;
}

std::unique_ptr<InputFile> FakePlatform::OpenForReading(const std::string& path) {
  // Reads the content as it was when the file was opened.
  class ContentFile : public InputFile {
   public:
    explicit ContentFile(std::string content) : content_(std::move(content)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
      const std::size_t count = content_.copy(buffer, size, offset_);
      offset_ += count;
      return count;
    }
    void SeekTo(std::uint64_t offset) override {
      offset_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, content_.size()));
    }

   private:
    std::string content_;
    std::size_t offset_ = 0;
  };
  Record("OpenForReading " + path);
  ThrowIfFailing("OpenForReading", path);
  const File& file = Existing("OpenForReading", path);
  if (file.isDirectory) throw Failure("OpenForReading: Access is denied.");
  return std::make_unique<ContentFile>(file.content);
}

std::vector<std::string> FakePlatform::ReadLines(const std::string& path) {
  Record("ReadLines " + path);
  ThrowIfFailing("ReadLines", path);
  return SplitLines(Existing("ReadLines", path).content);
}

class FakePlatform::FakeOutputFile final : public OutputFile {
 public:
  FakeOutputFile(FakePlatform& platform, std::string path)
      : platform_(platform), path_(std::move(path)) {}
  ~FakeOutputFile() override {
    std::erase(platform_.heldTemporaries_, path_);
    if (renamed_) return;
    platform_.Record("RemoveTemporary " + path_);
    platform_.files.erase(path_);
  }

  void Write(const char* data, std::size_t size) override {
    if (finished_) throw Failure("Write " + path_ + ": the file is finished");
    if (platform_.writableBytes) {
      const std::size_t room =
          static_cast<std::size_t>(std::min<std::uint64_t>(*platform_.writableBytes, size));
      platform_.files[path_].content.append(data, room);
      *platform_.writableBytes -= room;
      if (room < size) throw Failure("Write " + path_ + ": There is not enough space on the disk.");
      return;
    }
    platform_.files[path_].content.append(data, size);
  }
  void Finish() override {
    platform_.Record("Finish " + path_);
    platform_.ThrowIfFailing("Finish", path_);
    if (platform_.onFinish) platform_.onFinish(path_, platform_.files[path_].content);
    finished_ = true;
  }
  const std::string& TemporaryPath() const override { return path_; }
  void RenameOver(const std::string& target) override {
    platform_.Record("RenameOver " + path_ + " -> " + target);
    if (!finished_) throw Failure("RenameOver " + target + ": the file is not finished");
    platform_.ThrowIfFailing("RenameOver", target);
    const auto old = platform_.files.find(target);
    if (old != platform_.files.end() && (old->second.readOnly || old->second.isDirectory)) {
      throw Failure("RenameOver " + target + ": Access is denied.");
    }
    platform_.files[target] = platform_.files[path_];
    platform_.files.erase(path_);
    renamed_ = true;
  }

 private:
  FakePlatform& platform_;
  std::string path_;
  bool finished_ = false;
  bool renamed_ = false;
};

std::string FakePlatform::NextTemporary(const std::string& target) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(++temporariesMade_));
  return ParentOf(target) + "\\" + std::string(kCopyTemporaryPrefix) + digits +
         std::string(kCopyTemporarySuffix);
}

class FakePlatform::FakeAsideFile final : public AsideFile {
 public:
  FakeAsideFile(FakePlatform& platform, std::string path, std::string original)
      : platform_(platform), path_(std::move(path)), original_(std::move(original)) {}
  ~FakeAsideFile() override { std::erase(platform_.heldTemporaries_, path_); }

  const std::string& TemporaryPath() const override { return path_; }
  void PutBack() override {
    platform_.Record("PutBack " + path_ + " -> " + original_);
    platform_.ThrowIfFailing("PutBack", original_);
    const auto old = platform_.files.find(original_);
    if (old != platform_.files.end() && (old->second.readOnly || old->second.isDirectory)) {
      throw Failure("PutBack " + original_ + ": Access is denied.");
    }
    platform_.files[original_] = platform_.Existing("PutBack", path_);
    platform_.files.erase(path_);
  }
  void Remove() override {
    platform_.Record("Remove " + path_);
    platform_.ThrowIfFailing("Remove", path_);
    platform_.Existing("Remove", path_);
    platform_.files.erase(path_);
  }

 private:
  FakePlatform& platform_;
  std::string path_;
  std::string original_;
};

std::unique_ptr<AsideFile> FakePlatform::MoveAside(const std::string& path) {
  ThrowIfFailing("MoveAside", path);
  const File file = Existing("MoveAside", path);
  if (file.readOnly || file.isDirectory) throw Failure("MoveAside " + path + ": Access is denied.");
  const std::string aside = NextTemporary(path);
  Record("MoveAside " + path + " -> " + aside);
  files[aside] = file;
  files.erase(path);
  heldTemporaries_.push_back(aside);
  return std::make_unique<FakeAsideFile>(*this, aside, path);
}

std::unique_ptr<OutputFile> FakePlatform::CreateTemporaryBeside(const std::string& target) {
  ThrowIfFailing("CreateTemporaryBeside", target);
  const std::string folder = ParentOf(target);
  if (!IsFolder(folder)) {
    throw Failure("CreateTemporaryBeside " + target +
                  ": The system cannot find the path specified.");
  }
  const std::string path = NextTemporary(target);
  Record("CreateTemporaryBeside " + target + " -> " + path);
  AddFile(path);
  heldTemporaries_.push_back(path);
  return std::make_unique<FakeOutputFile>(*this, path);
}

void FakePlatform::RemoveLeftTemporaries(const std::string& folder) {
  Record("RemoveLeftTemporaries " + folder);
  const std::string key = FolderKey(folder);
  std::erase_if(files, [&](const auto& entry) {
    const std::string& path = entry.first;
    return ParentOf(path) == key && !entry.second.isDirectory &&
           IsCopyTemporaryName<char>(std::string_view(path).substr(key.size() + 1)) &&
           std::find(heldTemporaries_.begin(), heldTemporaries_.end(), path) ==
               heldTemporaries_.end();
  });
}

LocalDateTime FakePlatform::LastWritten(const std::string& path) {
  ThrowIfFailing("LastWritten", path);
  return Existing("LastWritten", path).written;
}

bool FakePlatform::IsFolder(const std::string& folder) const {
  const auto isFolder = [&](const std::string& path) {
    const auto it = files.find(path);
    return it != files.end() && it->second.isDirectory;
  };
  return IsDriveKey(FolderKey(folder)) || isFolder(folder) || isFolder(FolderKey(folder));
}

void FakePlatform::ProbeWritable(const std::string& folder) {
  Record("ProbeWritable " + folder);
  ThrowIfFailing("ProbeWritable", folder);
  if (!IsFolder(folder)) {
    throw Failure("ProbeWritable " + folder + ": The system cannot find the path specified.");
  }
}

std::uint64_t FakePlatform::FreeSpace(const std::string& folder) {
  ThrowIfFailing("FreeSpace", folder);
  const auto it = freeSpace.find(folder);
  return it == freeSpace.end() ? kPlentyOfSpace : it->second;
}

void FakePlatform::ExpectFolder(const std::string& folder) {
  ThrowIfFailing("ExpectFolder", folder);
  if (!IsFolder(folder)) {
    throw Failure("ExpectFolder " + folder + ": The system cannot find the path specified. (3)");
  }
}

std::vector<FolderFile> FakePlatform::ListFiles(const std::string& folder) {
  ThrowIfFailing("ListFiles", folder);
  if (!IsFolder(folder)) {
    throw Failure("ListFiles " + folder + ": The system cannot find the path specified.");
  }
  const std::string key = FolderKey(folder);
  std::vector<FolderFile> listed;
  for (const auto& [path, file] : files) {
    if (ParentOf(path) != key || file.isDirectory || file.hidden || file.system) continue;
    listed.push_back({path.substr(key.size() + 1), file.length ? *file.length : file.content.size(),
                      file.lastWritten});
  }
  return listed;
}

std::vector<FolderReader> FakePlatform::FolderReaders(const std::string& folder) {
  ThrowIfFailing("FolderReaders", folder);
  const auto it = folderReaders.find(folder);
  return it == folderReaders.end() ? std::vector<FolderReader>() : it->second;
}

void FakePlatform::ShowCritical(const std::string& text, const std::string& details) {
  Record("ShowCritical " + text);
  criticalMessages.push_back(text);
  criticalDetails.push_back(details);
}

void FakePlatform::WriteOutputLine(const std::string& line) { outputLines.push_back(line); }

void FakePlatform::Beep() { Record("Beep"); }

void FakePlatform::Sleep(unsigned milliseconds) { Record("Sleep " + std::to_string(milliseconds)); }

std::string FakePlatform::DayTag() { return dayTag; }

std::string FakePlatform::ProgramFolder() { return programFolder; }

std::string FakePlatform::NativePath(const std::string& path) {
  return nativePath ? nativePath(path) : path;
}

std::string FakePlatform::ComputerName() {
  ThrowIfFailing("ComputerName", "");
  return computerName;
}

std::string FakePlatform::LocalTime() {
  ThrowIfFailing("LocalTime", "");
  return localTime;
}

}  // namespace backup::testing
