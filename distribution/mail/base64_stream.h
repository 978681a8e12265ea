#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "distribution/mail/attachment_stream.h"

namespace backup {

// An attachment in base64 as a mail carries it (RFC 2045): lines of 76
// characters separated by CR LF, made a large block at a time while the
// attachment is sent. libcurl's own encoder (curl_mime_encoder) reads at
// most 256 bytes per pass of the transfer, and each pass is a send of its
// own: with it the mail took three to four times the client CPU, however the
// reads behind it were buffered (bench/README.md).
class Base64Stream {
 public:
  explicit Base64Stream(std::unique_ptr<AttachmentStream> attachment);

  // The length of the whole encoded text.
  std::uint64_t length() const { return length_; }

  // As AttachmentStream::Read, over the encoded text.
  std::optional<std::size_t> Read(char* buffer, std::size_t size) noexcept;
  bool Rewind() noexcept;
  // As AttachmentStream::failure.
  const std::string& failure() const { return attachment_->failure(); }

 private:
  // Encodes the next block of the attachment; false when it cannot be read.
  bool Refill() noexcept;

  std::unique_ptr<AttachmentStream> attachment_;
  std::uint64_t length_;
  std::uint64_t encoded_ = 0;  // bytes of the attachment encoded so far
  std::string pending_;        // encoded text not given yet
  std::size_t offset_ = 0;     // how much of pending_ was given
};

// The length of `bytes` bytes in base64 lines of 76 characters separated by
// CR LF.
std::uint64_t Base64LinesLength(std::uint64_t bytes);

}  // namespace backup
