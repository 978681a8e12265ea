#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace backup {

// A file read front to back while it is being sent, never held whole in
// memory. Exactly `length()` bytes are given, the length the file had when
// it was opened: a file that ends early is an error, not a shorter
// attachment, and bytes added later are not sent.
class AttachmentStream {
 public:
  // Opens the file and takes its length; either failing is a failure.
  AttachmentStream(Platform& platform, std::string path);

  std::uint64_t length() const { return length_; }

  // Copies the next bytes into `buffer`, at most `size`, and gives how many;
  // 0 once all of the length was given. Nothing when the file cannot give
  // them: a read failed, or the file ended before its length.
  std::optional<std::size_t> Read(char* buffer, std::size_t size) noexcept;

  // Goes back to the first byte; the file is opened anew once some of it has
  // been read. False when it cannot be opened again.
  bool Rewind() noexcept;

  // Why the last Read or Rewind that failed did: the platform's text, or
  // that the file ended before its length. Empty while none failed.
  const std::string& failure() const { return failure_; }

 private:
  Platform& platform_;
  std::string path_;
  std::unique_ptr<InputFile> file_;
  std::uint64_t length_;
  std::uint64_t given_ = 0;
  std::string failure_;

  void Fail(const std::string& why) noexcept;
};

}  // namespace backup
