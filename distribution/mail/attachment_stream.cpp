#include "distribution/mail/attachment_stream.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace backup {

AttachmentStream::AttachmentStream(Platform& platform, std::string path)
    : platform_(platform),
      path_(std::move(path)),
      file_(platform_.OpenForReading(path_)),
      length_(platform_.FileLength(path_)) {}

std::optional<std::size_t> AttachmentStream::Read(char* buffer, std::size_t size) noexcept {
  if (given_ >= length_) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - given_));
  if (wanted == 0) return 0;
  try {
    const std::size_t count = file_->Read(buffer, wanted);
    if (count == 0) {
      Fail(path_ + " ended after " + std::to_string(given_) + " of its " + std::to_string(length_) +
           " bytes");
      return std::nullopt;
    }
    given_ += count;
    return count;
  } catch (const std::exception& failure) {
    // Whatever the platform throws stops here: the caller is C code.
    Fail(failure.what());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool AttachmentStream::Rewind() noexcept {
  if (given_ == 0) return true;
  try {
    file_ = platform_.OpenForReading(path_);
    given_ = 0;
    return true;
  } catch (const std::exception& failure) {
    Fail(failure.what());
    return false;
  } catch (...) {
    return false;
  }
}

void AttachmentStream::Fail(const std::string& why) noexcept {
  try {
    failure_ = why;
  } catch (...) {
    // Out of memory: the read fails all the same, without its reason.
  }
}

}  // namespace backup
