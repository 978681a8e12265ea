#pragma once

#include <memory>
#include <string>
#include <vector>

#include "distribution/curl_handles.h"
#include "distribution/mail/attachment_stream.h"
#include "distribution/mail/base64_stream.h"
#include "distribution/mail/smtp_endpoint.h"

namespace backup {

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
  // A text/plain part in UTF-8, lines ended by CR LF, sent quoted-printable
  // so that it passes servers that take 7-bit mail only.
  void AddUtf8Text(const std::string& text);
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
  // server does not take the message, with libcurl's text and the server's
  // last reply.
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
  // libcurl's own account of a failure, and the last line the server
  // answered with: only the server's lines, never what was sent to it.
  char errorText_[CURL_ERROR_SIZE] = {};
  std::string lastReply_;
};

}  // namespace backup
