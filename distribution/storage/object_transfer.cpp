#include "distribution/storage/object_transfer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "distribution/curl_handles.h"
#include "distribution/mail_encoding.h"
#include "platform/content_digest.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/text/web_address.h"

namespace backup {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The request's body as libcurl asks for it: a part of a file, read while it
// is sent, or a small text; placed back at its start (or anywhere in it)
// when libcurl sends it once more (after an authentication round or a
// redirect it was told of). libcurl calls these from C: nothing may be thrown
// through them, so a failure is kept and the transfer aborted.
class Body {
 public:
  Body(Platform& platform, const TransferRequest& request) : request_(request) {
    if (request.file) {
      file_ = platform.OpenForReading(request.file->path);
      file_->SeekTo(request.file->offset);
      length_ = request.file->length;
    } else {
      length_ = request.body.size();
    }
  }

  std::uint64_t length() const { return length_; }
  // Why reading the body failed; empty when it did not.
  const std::string& failure() const { return failure_; }

  static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* body) noexcept {
    return static_cast<Body*>(body)->ReadSome(buffer, size * count);
  }
  static int Seek(void* body, curl_off_t offset, int origin) noexcept {
    return static_cast<Body*>(body)->SeekTo(offset, origin);
  }

 private:
  std::size_t ReadSome(char* buffer, std::size_t size) noexcept {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - at_));
    if (wanted == 0) return 0;
    if (!file_) {
      request_.body.copy(buffer, wanted, static_cast<std::size_t>(at_));
      at_ += wanted;
      return wanted;
    }
    try {
      const std::size_t count = file_->Read(buffer, wanted);
      if (count == 0) {
        failure_ = request_.file->path + " ended before the part to send did";
        return CURL_READFUNC_ABORT;
      }
      at_ += count;
      return count;
    } catch (const std::exception& failure) {
      failure_ = failure.what();
      return CURL_READFUNC_ABORT;
    }
  }

  int SeekTo(curl_off_t offset, int origin) noexcept {
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > length_) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    try {
      if (file_) file_->SeekTo(request_.file->offset + static_cast<std::uint64_t>(offset));
      at_ = static_cast<std::uint64_t>(offset);
      return CURL_SEEKFUNC_OK;
    } catch (const std::exception& failure) {
      failure_ = failure.what();
      return CURL_SEEKFUNC_FAIL;
    }
  }

  const TransferRequest& request_;
  std::unique_ptr<InputFile> file_;
  std::uint64_t length_ = 0;
  std::uint64_t at_ = 0;
  std::string failure_;
};

// Keeps the header lines of the last answer: an interim one ("100
// Continue") is dropped when the next status line comes.
std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* answer) noexcept {
  std::vector<std::string>& headers = static_cast<TransferAnswer*>(answer)->headers;
  try {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.starts_with("HTTP/")) {
      headers.clear();
    } else if (!line.empty() && headers.size() < 200) {
      headers.push_back(std::move(line));
    }
  } catch (const std::exception&) {
    return 0;
  }
  return size * count;
}

// Keeps the answer's body from its first character that is no white space,
// as KeepAnswerStart keeps a body: a service may send any number of spaces
// before its document (S3 does while it completes a multipart upload), and
// the document after them is the answer.
std::size_t KeepDocument(char* data, std::size_t size, std::size_t count, void* kept) noexcept {
  const std::size_t length = size * count;
  std::size_t start = 0;
  if (static_cast<std::string*>(kept)->empty()) {
    while (start < length && IsXmlSpace(data[start])) ++start;
  }
  if (start == length) return length;
  return start + KeepAnswerStart(data + start, 1, length - start, kept);
}

// What one attempt came to: an answer, or libcurl's reason why none came.
struct Attempt {
  CURLcode code = CURLE_OK;
  TransferAnswer answer;
};

// The time left before the stage's deadline; none without one.
std::optional<std::chrono::milliseconds> TimeLeft(const TransferLimits& limits) {
  if (!limits.deadline) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(*limits.deadline -
                                                       std::chrono::steady_clock::now());
}

// The whole seconds left before the stage's deadline, rounded down. Less
// than a second left is no time for another attempt, and an attempt that
// ran into the deadline leaves less than that however libcurl's timer and
// this clock differ by a moment: it is the deadline's.
std::optional<long> SecondsLeft(const TransferLimits& limits) {
  const std::optional<std::chrono::milliseconds> left = TimeLeft(limits);
  if (!left) return std::nullopt;
  return static_cast<long>(std::chrono::floor<std::chrono::seconds>(*left).count());
}

constexpr std::string_view kStageTimeOut = "the upload's time limit ran out";

Attempt Perform(Platform& platform, const TransferRequest& request, const TransferLimits& limits) {
  const CurlEasy easy(curl_easy_init());
  if (!easy) throw Failure("curl_easy_init: libcurl could not make a handle");
  CURL* handle = easy.get();
  // Only web addresses: libcurl would also read files or speak other
  // protocols for an address that asks for them. Redirects are not followed
  // (libcurl's default): a storage service answers where it is asked.
  SetOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(handle, CURLOPT_URL, request.url.c_str());
  // The path as written: an object's name may hold "./" or "../", which
  // are no steps to another folder in a bucket.
  SetOption(handle, CURLOPT_PATH_AS_IS, 1L);
  SetOption(handle, CURLOPT_NOSIGNAL, 1L);
  SetOption(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  SetOption(handle, CURLOPT_LOW_SPEED_LIMIT, request.slowAnswer ? 1L : limits.lowSpeedBytes);
  SetOption(handle, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  if (!request.caFile.empty()) SetOption(handle, CURLOPT_CAINFO, request.caFile.c_str());

  Body body(platform, request);
  // An attempt ends at the stage's deadline to the millisecond.
  std::chrono::milliseconds time =
      std::chrono::seconds(limits.RequestSeconds(body.length(), request.slowAnswer));
  if (const std::optional<std::chrono::milliseconds> left = TimeLeft(limits))
    time = std::min(time, *left);
  // libcurl takes a long, of 32 bits on Windows: 24 days at most.
  const std::chrono::milliseconds::rep ms =
      std::clamp<std::chrono::milliseconds::rep>(time.count(), 1, std::numeric_limits<long>::max());
  SetOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
  const bool sendsBody =
      request.method == "PUT" || request.method == "POST" || request.file || !request.body.empty();
  if (sendsBody) {
    SetOption(handle, CURLOPT_UPLOAD, 1L);
    SetOption(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.length()));
    SetOption(handle, CURLOPT_READFUNCTION, Body::Read);
    SetOption(handle, CURLOPT_READDATA, static_cast<void*>(&body));
    SetOption(handle, CURLOPT_SEEKFUNCTION, Body::Seek);
    SetOption(handle, CURLOPT_SEEKDATA, static_cast<void*>(&body));
  }
  if (request.method == "HEAD") {
    SetOption(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" && request.method != "PUT") {
    SetOption(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CurlList headers;
  for (const std::string& header : request.headers) AppendToList(headers, header);
  // libcurl asks a large body's leave with "Expect: 100-continue", so that
  // a request the service refuses (a wrong key, a missing bucket) sends
  // none of it; the storage services answer it at once. It is not removed
  // with an empty "Expect:": libcurl 7.88 would sign that header, which it
  // does not send, and the signature would fail.
  SetOption(handle, CURLOPT_HTTPHEADER, headers.get());

  if (request.prepare) request.prepare(handle);

  Attempt attempt;
  // A GET's answer may be an object's bytes, kept as they came.
  SetOption(handle, CURLOPT_WRITEFUNCTION,
            request.method == "GET" ? KeepAnswerStart : KeepDocument);
  SetOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&attempt.answer.body));
  SetOption(handle, CURLOPT_HEADERFUNCTION, TakeHeader);
  SetOption(handle, CURLOPT_HEADERDATA, static_cast<void*>(&attempt.answer));

  attempt.code = curl_easy_perform(handle);
  // A body that could not be read is this computer's failure, which another
  // attempt would only repeat.
  if (!body.failure().empty()) throw Failure(body.failure());
  if (attempt.code == CURLE_OK) {
    CheckCurl(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &attempt.answer.status),
              "curl_easy_getinfo");
  }
  return attempt;
}

// The results of libcurl after which the same request may well get through:
// the connection could not be made, broke, or stalled.
bool WorthAnotherAttempt(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

BodyDigests Encoded(const ContentDigest::Digests& digests) {
  BodyDigests encoded;
  encoded.md5Base64 = Base64(
      std::string_view(reinterpret_cast<const char*>(digests.md5.data()), digests.md5.size()));
  for (unsigned char byte : digests.sha256) {
    encoded.sha256Hex += LowerHexDigit(byte >> 4);
    encoded.sha256Hex += LowerHexDigit(byte);
  }
  return encoded;
}

}  // namespace

BodyDigests DigestsOf(Platform& platform, const FileRange& range) {
  const std::unique_ptr<InputFile> file = platform.OpenForReading(range.path);
  file->SeekTo(range.offset);
  return DigestsOf(*file, range.length, range.path);
}

BodyDigests DigestsOf(InputFile& file, std::uint64_t length, const std::string& path) {
  ContentDigest digest;
  std::string buffer(256 * 1024, '\0');
  for (std::uint64_t left = length; left > 0;) {
    const std::size_t count = file.Read(
        buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    if (count == 0) throw Failure(path + " ended before the part to send did");
    digest.Add(buffer.data(), count);
    left -= count;
  }
  return Encoded(digest.Finish());
}

BodyDigests DigestsOf(std::string_view body) {
  ContentDigest digest;
  digest.Add(body.data(), body.size());
  return Encoded(digest.Finish());
}

TransferLimits TransferLimits::WaitingAtMost(long seconds) const {
  TransferLimits cut = *this;
  if (seconds > 0) {
    cut.connectSeconds = std::min(connectSeconds, seconds);
    cut.stallSeconds = std::min(stallSeconds, seconds);
    cut.firstPauseSeconds = std::min(firstPauseSeconds, seconds);
    cut.requestSeconds = std::min(requestSeconds, 4 * seconds);
    cut.slowAnswerSeconds = std::min(slowAnswerSeconds, 4 * seconds);
    cut.stageSeconds = std::min(stageSeconds, 16 * seconds);
  }
  return cut;
}

TransferLimits TransferLimits::ForCheck() const {
  TransferLimits check = *this;
  check.attempts = 1;
  check.connectSeconds = std::min(connectSeconds, 10L);
  check.stallSeconds = std::min(stallSeconds, 20L);
  check.requestSeconds = std::min(requestSeconds, 60L);
  check.stageSeconds = std::min(stageSeconds, 60L);
  return check;
}

TransferLimits TransferLimits::ForStage(std::uint64_t bytes) const {
  TransferLimits stage = *this;
  const std::uint64_t seconds =
      static_cast<std::uint64_t>(stageSeconds) +
      bytes / static_cast<std::uint64_t>(std::max(stageBytesPerSecond, 1L));
  stage.deadline = std::chrono::steady_clock::now() +
                   std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
  return stage;
}

long TransferLimits::RequestSeconds(std::uint64_t bodyBytes, bool slowAnswer) const {
  const std::uint64_t seconds =
      static_cast<std::uint64_t>(requestSeconds) +
      static_cast<std::uint64_t>(slowAnswer ? slowAnswerSeconds : 0L) +
      bodyBytes / static_cast<std::uint64_t>(std::max(leastBytesPerSecond, 1L));
  return static_cast<long>(std::min<std::uint64_t>(seconds, 1000000000));
}

TimeLimitFailure::TimeLimitFailure(const std::string& reason)
    : Failure(reason.empty() ? std::string(kStageTimeOut)
                             : reason + ": " + std::string(kStageTimeOut)),
      reason_(reason) {}

TransferAnswer Transfer(Platform& platform, const TransferRequest& request,
                        const TransferLimits& limits) {
  if (!IsWebAddress(request.url)) throw Failure("the address is neither http:// nor https://");
  const int attempts = std::max(limits.attempts, 1);
  long pauseSeconds = limits.firstPauseSeconds;
  for (int number = 1;; ++number) {
    const std::optional<long> left = SecondsLeft(limits);
    if (left && *left <= 0) throw TimeLimitFailure("");
    Attempt attempt = Perform(platform, request, limits);
    const bool answered = attempt.code == CURLE_OK;
    const bool again = answered ? attempt.answer.status >= 500 : WorthAnotherAttempt(attempt.code);
    const std::optional<long> leftAfter = SecondsLeft(limits);
    const bool timeUp = leftAfter && *leftAfter <= 0;
    if (!again || number == attempts || timeUp) {
      if (answered) return attempt.answer;
      std::string text = curl_easy_strerror(attempt.code);
      if (number > 1) text += " (" + std::to_string(number) + " attempts)";
      if (timeUp) throw TimeLimitFailure(text);
      throw Failure(text);
    }
    platform.Sleep(
        static_cast<unsigned>(std::min(pauseSeconds, leftAfter.value_or(pauseSeconds)) * 1000));
    pauseSeconds *= 2;
  }
}

std::string RandomMark(std::size_t length) {
  static constexpr std::string_view kCharacters =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
  std::string mark;
  for (std::size_t i = 0; i < length; ++i) mark += kCharacters[pick(random)];
  return mark;
}

std::uint64_t FilesBytes(Platform& platform, const std::vector<std::string>& paths) {
  std::uint64_t bytes = 0;
  for (const std::string& path : paths) {
    try {
      bytes += platform.FileLength(path);
    } catch (const std::exception&) {
    }
  }
  return bytes;
}

std::string AnswerHeader(const TransferAnswer& answer, std::string_view name) {
  const std::string wanted = AsciiLowerCase(name);
  for (const std::string& header : answer.headers) {
    const std::size_t colon = header.find(':');
    if (colon == std::string::npos || AsciiLowerCase(header.substr(0, colon)) != wanted) continue;
    std::size_t start = colon + 1;
    while (start < header.size() && (header[start] == ' ' || header[start] == '\t')) ++start;
    std::size_t end = header.size();
    while (end > start && (header[end - 1] == ' ' || header[end - 1] == '\t')) --end;
    return header.substr(start, end - start);
  }
  return "";
}

}  // namespace backup
