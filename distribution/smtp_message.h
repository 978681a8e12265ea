#pragma once

#include <memory>
#include <string>
#include <vector>

#include "distribution/attachment_stream.h"
#include "distribution/base64_stream.h"
#include "distribution/curl_handles.h"
#include "distribution/email_delivery.h"

namespace backup {

// Time limits of one submission, so that an unattended run never waits on a
// dead or stalled server, while a large archive on a slow line still gets
// through.
struct SmtpLimits {
  // Reaching the server and the TLS handshake take a second or two even on a
  // poor line; half a minute allows for lost packets and a busy server.
  static constexpr long kConnectSeconds = 30;
  // The longest wait for any one reply. Replies normally come within a
  // second; the slowest, after the end of the data, comes once the server has
  // taken in and checked the whole message, which for a large attachment can
  // take a while (RFC 5321 suggests minutes, not seconds).
  static constexpr long kResponseSeconds = 120;
  // A send that moves fewer than kLowSpeedBytesPerSecond on average over
  // kLowSpeedSeconds has stalled (a connection that died without closing
  // sends nothing at all); any line that moves data at all stays above this.
  static constexpr long kLowSpeedBytesPerSecond = 1;
  static constexpr long kLowSpeedSeconds = 120;
  // The whole submission. The base64 of a 40 MiB archive is about 54 MiB:
  // within an hour at some 16 KiB/s (about 130 kbit/s), which even a weak
  // upstream line manages, and the nightly run still ends.
  static constexpr long kTotalSeconds = 60 * 60;
};

// One mail being put together and then submitted with libcurl: a multipart
// message (libcurl adds its Content-Type and MIME-Version) with the header
// lines, parts and transport set by the calls below. Each call either does
// all of its work or throws Failure, so that the caller can go on without
// that piece.
class SmtpMessage {
 public:
  // Makes the libcurl handle and the empty message.
  SmtpMessage();

  // The message's own header lines (see MailHeaderLines).
  void SetHeaders(const std::vector<std::string>& lines);
  // A part holding `text`, which is 7-bit ASCII, of the MIME type `type`.
  void AddText(const std::string& text, const std::string& type);
  // A base64 part read from `stream` and encoded while the message is sent,
  // of the MIME type `type`, with the header line `disposition`.
  void AddAttachment(std::unique_ptr<AttachmentStream> stream, const std::string& type,
                     const std::string& disposition);
  // Where and as whom the message goes: the server, the login, and the
  // envelope (the sender's address and the recipients'). No sender or no
  // recipient is a failure.
  void SetTransport(const SmtpEndpoint& endpoint, const std::string& user,
                    const std::string& password, const std::string& sender,
                    const std::vector<std::string>& recipients);
  // Submits the message; fails when the transport was not set, or when the
  // server does not take the message.
  void Send();

 private:
  void SetOption(CURLoption option, long value);
  void SetOption(CURLoption option, const std::string& value);
  void SetOption(CURLoption option, curl_slist* value);
  void SetOption(CURLoption option, curl_mime* value);

  // What the handle and the message refer to is declared first, so that it
  // outlives them; the handle goes before the message, as libcurl asks.
  std::vector<std::unique_ptr<Base64Stream>> streams_;
  CurlList headers_;
  CurlList recipients_;
  CurlMime mime_;
  CurlEasy easy_;
  bool transportSet_ = false;
};

}  // namespace backup
