#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/fake_platform.h"

namespace backup::testing {

// The fake platform, whose reads of a part of a file can be held back until
// other requests of the upload have come so far: it shows which requests
// run side by side, and makes them end in an order the test chooses. An
// upload reads each part twice, first for its digests, then as the
// request's body, whose file is closed once the service answered.
class HoldingPlatform : public FakePlatform {
 public:
  // A part of a file: its path, and the offset the reading starts at.
  using Part = std::pair<std::string, std::uint64_t>;

  // The body of the request of `part` (its second reading) starts only once
  // `until` holds; it is asked again each time a reading starts or ends.
  void Hold(const Part& part, std::function<bool(const HoldingPlatform&)> until) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holds_[part] = std::move(until);
  }

  // For `until`: how many readings of the part began (1: its digests, 2: its
  // request), and whether its request is done.
  int Began(const Part& part) const {
    const auto it = began_.find(part);
    return it == began_.end() ? 0 : it->second;
  }
  bool Sent(const Part& part) const { return sent_.contains(part); }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    return std::make_unique<HeldFile>(*this, path, FakePlatform::OpenForReading(path));
  }

 private:
  class HeldFile final : public InputFile {
   public:
    HeldFile(HoldingPlatform& platform, std::string path, std::unique_ptr<InputFile> file)
        : platform_(platform), path_(std::move(path)), file_(std::move(file)) {}
    ~HeldFile() override {
      if (part_) platform_.Ended(*part_, reading_);
    }
    std::size_t Read(char* buffer, std::size_t size) override {
      if (part_ && !waited_) {
        waited_ = true;
        platform_.WaitIfHeld(*part_, reading_);
      }
      return file_->Read(buffer, size);
    }
    // The first placing names the part that this reading is of.
    void SeekTo(std::uint64_t offset) override {
      if (!part_) {
        part_ = Part{path_, offset};
        reading_ = platform_.Began(*part_);
      }
      file_->SeekTo(offset);
    }

   private:
    HoldingPlatform& platform_;
    const std::string path_;
    std::unique_ptr<InputFile> file_;
    std::optional<Part> part_;
    int reading_ = 0;
    bool waited_ = false;
  };

  int Began(const Part& part) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int reading = ++began_[part];
    changed_.notify_all();
    return reading;
  }
  void Ended(const Part& part, int reading) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (reading >= 2) sent_.insert({part, true});
    changed_.notify_all();
  }
  void WaitIfHeld(const Part& part, int reading) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto hold = holds_.find(part);
    if (reading < 2 || hold == holds_.end()) return;
    changed_.wait(lock, [&] { return hold->second(*this); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Part, std::function<bool(const HoldingPlatform&)>> holds_;
  std::map<Part, int> began_;
  std::map<Part, bool> sent_;
};

}  // namespace backup::testing
