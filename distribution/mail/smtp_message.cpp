#include "distribution/mail/smtp_message.h"

#include <curl/options.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace backup {
namespace {

// libcurl calls these from C: nothing may be thrown through them, which
// Base64Stream guarantees.
std::size_t ReadAttachment(char* buffer, std::size_t size, std::size_t count, void* stream) {
  const std::optional<std::size_t> given =
      static_cast<Base64Stream*>(stream)->Read(buffer, size * count);
  // Cut off, the message is never completed, so the server drops it rather
  // than deliver a truncated archive.
  return given ? *given : CURL_READFUNC_ABORT;
}

int SeekAttachment(void* stream, curl_off_t offset, int origin) {
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<Base64Stream*>(stream)->Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Replies to commands that are not part of sending carry no data we want;
// without this libcurl would print them.
std::size_t DiscardReply(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Keeps the last line of the server's replies (they come as "header" data)
// and ignores everything else, the message and the login above all.
// libcurl calls it from C, so nothing is thrown through it: a line that
// cannot be kept is dropped.
int KeepLastReply(CURL*, curl_infotype type, char* data, std::size_t size, void* reply) {
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  AttemptIgnoringFailure([&] {
    if (!line.empty()) static_cast<std::string*>(reply)->assign(line);
  });
  return 0;
}

std::string OptionName(CURLoption option) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  return known == nullptr ? std::to_string(option) : std::string("CURLOPT_") + known->name;
}

curl_mimepart* AddPart(curl_mime* mime) {
  curl_mimepart* part = curl_mime_addpart(mime);
  if (part == nullptr) throw Failure("curl_mime_addpart: Out of memory");
  return part;
}

}  // namespace

SmtpMessage::SmtpMessage() {
  easy_.reset(curl_easy_init());
  if (!easy_) throw Failure("curl_easy_init: libcurl could not make a handle");
  mime_.reset(curl_mime_init(easy_.get()));
  if (!mime_) throw Failure("curl_mime_init: Out of memory");
}

void SmtpMessage::SetHeaders(const std::vector<std::string>& lines) {
  CurlList list;
  for (const std::string& line : lines) AppendToList(list, line);
  headers_ = std::move(list);
}

void SmtpMessage::AddText(const std::string& text, const std::string& type) {
  curl_mimepart* part = AddPart(mime_.get());
  CheckCurl(curl_mime_type(part, type.c_str()), "curl_mime_type");
  // The body is plain ASCII; libcurl would call it 8bit, which a server
  // without 8BITMIME may refuse. "7bit" also has libcurl check that it is.
  CheckCurl(curl_mime_encoder(part, "7bit"), "curl_mime_encoder");
  CheckCurl(curl_mime_data(part, text.data(), text.size()), "curl_mime_data");
}

void SmtpMessage::AddUtf8Text(const std::string& text) {
  curl_mimepart* part = AddPart(mime_.get());
  CheckCurl(curl_mime_type(part, "text/plain; charset=UTF-8"), "curl_mime_type");
  CheckCurl(curl_mime_encoder(part, "quoted-printable"), "curl_mime_encoder");
  CheckCurl(curl_mime_data(part, text.data(), text.size()), "curl_mime_data");
}

void SmtpMessage::AddAttachment(std::unique_ptr<AttachmentStream> attachment,
                                const std::string& type, const std::string& disposition) {
  auto stream = std::make_unique<Base64Stream>(std::move(attachment));
  CurlList headers;
  AppendToList(headers, disposition);
  // The content is encoded here, not by libcurl (see Base64Stream); the
  // header says so, and libcurl then adds no encoding of its own.
  AppendToList(headers, "Content-Transfer-Encoding: base64");
  curl_mimepart* part = AddPart(mime_.get());
  // The content comes last: should an earlier call fail, the part stays
  // empty instead of carrying a content that its headers do not describe.
  CheckCurl(curl_mime_type(part, type.c_str()), "curl_mime_type");
  CheckCurl(curl_mime_headers(part, headers.get(), 1), "curl_mime_headers");
  headers.release();  // the part owns the list now
  CheckCurl(curl_mime_data_cb(part, static_cast<curl_off_t>(stream->length()), ReadAttachment,
                              SeekAttachment, nullptr, stream.get()),
            "curl_mime_data_cb");
  streams_.push_back(std::move(stream));
}

void SmtpMessage::SetTransport(const SmtpEndpoint& endpoint, const std::string& user,
                               const std::string& password, const std::string& sender,
                               const std::vector<std::string>& recipients) {
  // An empty sender would be the null reverse path, which is for bounces.
  if (sender.empty()) throw Failure("the message has no sender");
  if (recipients.empty()) throw Failure("the message has no recipient");
  CurlList recipientList;
  for (const std::string& recipient : recipients) AppendToList(recipientList, recipient);

  // Only mail protocols: an address of another kind would send the login
  // where the mail options below do not apply.
  SetOption(CURLOPT_PROTOCOLS_STR, std::string("smtp,smtps"));
  SetOption(CURLOPT_URL, endpoint.url);
  // The proxy, if any, is libcurl's from the standard variables (smtps_proxy,
  // all_proxy, no_proxy), as for the program's web requests; through an
  // HTTP proxy the mail goes in a tunnel, TLS and certificate check inside.
  SetOption(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  SetOption(CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!endpoint.caFile.empty()) SetOption(CURLOPT_CAINFO, endpoint.caFile);
  SetOption(CURLOPT_USERNAME, user);
  SetOption(CURLOPT_PASSWORD, password);
  SetOption(CURLOPT_MAIL_FROM, sender);
  recipients_ = std::move(recipientList);
  SetOption(CURLOPT_MAIL_RCPT, recipients_.get());
  SetOption(CURLOPT_HTTPHEADER, headers_.get());
  SetOption(CURLOPT_MIMEPOST, mime_.get());
  SetOption(CURLOPT_UPLOAD, 1L);
  SetOption(CURLOPT_NOSIGNAL, 1L);
  SetOption(CURLOPT_CONNECTTIMEOUT, endpoint.limits.connectSeconds);
  SetOption(CURLOPT_SERVER_RESPONSE_TIMEOUT, endpoint.limits.responseSeconds);
  SetOption(CURLOPT_LOW_SPEED_LIMIT, endpoint.limits.lowSpeedBytesPerSecond);
  SetOption(CURLOPT_LOW_SPEED_TIME, endpoint.limits.lowSpeedSeconds);
  SetOption(CURLOPT_TIMEOUT, endpoint.limits.totalSeconds);
  CheckCurl(curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, DiscardReply),
            "curl_easy_setopt(CURLOPT_WRITEFUNCTION)");
  transportSet_ = true;
}

void SmtpMessage::Send() {
  // Without the transport the handle might not even read from the message.
  if (!transportSet_) throw Failure("the message has no transport");
  CheckCurl(curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, errorText_),
            "curl_easy_setopt(CURLOPT_ERRORBUFFER)");
  CheckCurl(curl_easy_setopt(easy_.get(), CURLOPT_DEBUGFUNCTION, KeepLastReply),
            "curl_easy_setopt(CURLOPT_DEBUGFUNCTION)");
  CheckCurl(curl_easy_setopt(easy_.get(), CURLOPT_DEBUGDATA, static_cast<void*>(&lastReply_)),
            "curl_easy_setopt(CURLOPT_DEBUGDATA)");
  // The debug function sees only what verbose mode would print.
  SetOption(CURLOPT_VERBOSE, 1L);
  const CURLcode code = curl_easy_perform(easy_.get());
  if (code == CURLE_OK) return;
  std::string text = std::string("curl_easy_perform: ") + curl_easy_strerror(code);
  if (errorText_[0] != '\0' && text.find(errorText_) == std::string::npos) {
    text += std::string(" (") + errorText_ + ")";
  }
  for (const std::unique_ptr<Base64Stream>& stream : streams_) {
    if (!stream->failure().empty()) text += "; the archive could not be read: " + stream->failure();
  }
  if (!lastReply_.empty()) text += "; the server's last reply: " + lastReply_;
  throw Failure(text);
}

void SmtpMessage::SetOption(CURLoption option, long value) {
  CheckCurl(curl_easy_setopt(easy_.get(), option, value),
            "curl_easy_setopt(" + OptionName(option) + ")");
}

void SmtpMessage::SetOption(CURLoption option, const std::string& value) {
  CheckCurl(curl_easy_setopt(easy_.get(), option, value.c_str()),
            "curl_easy_setopt(" + OptionName(option) + ")");
}

void SmtpMessage::SetOption(CURLoption option, curl_slist* value) {
  CheckCurl(curl_easy_setopt(easy_.get(), option, value),
            "curl_easy_setopt(" + OptionName(option) + ")");
}

void SmtpMessage::SetOption(CURLoption option, curl_mime* value) {
  CheckCurl(curl_easy_setopt(easy_.get(), option, value),
            "curl_easy_setopt(" + OptionName(option) + ")");
}

}  // namespace backup
