#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "tests/support/fake_platform.h"

namespace backup::testing {

// The fake platform, with a file whose reading fails part-way, as a disk
// error or a share that goes away would.
class FailingReadPlatform : public FakePlatform {
 public:
  // Reads of `path` give its first `bytes` bytes, then throw Failure.
  void FailReadingAfter(const std::string& path, std::size_t bytes) {
    failingPath_ = path;
    failAfter_ = bytes;
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    std::unique_ptr<InputFile> file = FakePlatform::OpenForReading(path);
    if (path != failingPath_ || !failAfter_) return file;
    return std::make_unique<FailingFile>(std::move(file), *failAfter_);
  }

 private:
  class FailingFile : public InputFile {
   public:
    FailingFile(std::unique_ptr<InputFile> file, std::size_t left)
        : file_(std::move(file)), left_(left) {}
    std::size_t Read(char* buffer, std::size_t size) override {
      if (left_ == 0) throw Failure("ReadFile: The specified network name is no longer available.");
      const std::size_t count = file_->Read(buffer, std::min(size, left_));
      left_ -= count;
      return count;
    }
    void SeekTo(std::uint64_t offset) override { file_->SeekTo(offset); }

   private:
    std::unique_ptr<InputFile> file_;
    std::size_t left_;
  };

  std::string failingPath_;
  std::optional<std::size_t> failAfter_;
};

}  // namespace backup::testing
