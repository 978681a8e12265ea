#include "distribution/mail/base64_stream.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "distribution/mail_encoding.h"

namespace backup {
namespace {

constexpr std::size_t kBytesPerLine = 57;  // 76 characters of base64
constexpr std::size_t kLinesPerBlock = 1024;
constexpr std::size_t kBlockBytes = kBytesPerLine * kLinesPerBlock;

}  // namespace

std::uint64_t Base64LinesLength(std::uint64_t bytes) {
  if (bytes == 0) return 0;
  const std::uint64_t characters = (bytes + 2) / 3 * 4;
  const std::uint64_t lines = (bytes + kBytesPerLine - 1) / kBytesPerLine;
  return characters + 2 * (lines - 1);
}

Base64Stream::Base64Stream(std::unique_ptr<AttachmentStream> attachment)
    : attachment_(std::move(attachment)), length_(Base64LinesLength(attachment_->length())) {}

std::optional<std::size_t> Base64Stream::Read(char* buffer, std::size_t size) noexcept {
  if (offset_ == pending_.size()) {
    if (encoded_ == attachment_->length()) return 0;
    if (!Refill()) return std::nullopt;
  }
  const std::size_t count = std::min(size, pending_.size() - offset_);
  std::memcpy(buffer, pending_.data() + offset_, count);
  offset_ += count;
  return count;
}

bool Base64Stream::Rewind() noexcept {
  if (!attachment_->Rewind()) return false;
  encoded_ = 0;
  pending_.clear();
  offset_ = 0;
  return true;
}

bool Base64Stream::Refill() noexcept {
  try {
    std::string block(static_cast<std::size_t>(
                          std::min<std::uint64_t>(kBlockBytes, attachment_->length() - encoded_)),
                      '\0');
    for (std::size_t filled = 0; filled < block.size();) {
      const std::optional<std::size_t> count =
          attachment_->Read(block.data() + filled, block.size() - filled);
      if (!count || *count == 0) return false;
      filled += *count;
    }
    pending_.clear();
    offset_ = 0;
    for (std::size_t line = 0; line < block.size(); line += kBytesPerLine) {
      const std::string_view bytes = std::string_view(block).substr(line, kBytesPerLine);
      if (encoded_ != 0) pending_ += "\r\n";
      pending_ += Base64(bytes);
      encoded_ += bytes.size();
    }
    return true;
  } catch (...) {
    // Out of memory, at most: the caller is C code.
    return false;
  }
}

}  // namespace backup
