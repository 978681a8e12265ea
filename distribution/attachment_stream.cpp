#include "distribution/attachment_stream.h"

#include <algorithm>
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
    if (count == 0) return std::nullopt;
    given_ += count;
    return count;
  } catch (...) {
    // Whatever the platform throws stops here: the caller is C code.
    return std::nullopt;
  }
}

bool AttachmentStream::Rewind() noexcept {
  if (given_ == 0) return true;
  try {
    file_ = platform_.OpenForReading(path_);
    given_ = 0;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace backup
