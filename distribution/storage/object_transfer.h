#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/platform.h"

namespace backup {

// Time and retry limits of the requests to a storage service, so that a
// service that never answers, stalls, or trickles its answer or the body's
// reading, costs a bounded part of the night, retries included, while a
// large set on a slow line still gets through. The defaults are the shipped
// limits (the administrator's guide states what they make of a night).
struct TransferLimits {
  long connectSeconds = 15;
  // A request that moves fewer than lowSpeedBytes a second, averaged over
  // stallSeconds (libcurl judges the speed over that time), has stalled:
  // whether it moves no byte or trickles, sending or receiving. A slow
  // CompleteMultipartUpload keeps its connection alive with a space now and
  // then (AWS's documentation of that request): such a request
  // (TransferRequest::slowAnswer) is held to one byte a second instead.
  long stallSeconds = 20;
  long lowSpeedBytes = 1024;
  // Each attempt of a request ends within requestSeconds and one second more
  // for every leastBytesPerSecond of its body (a slowAnswer request:
  // slowAnswerSeconds more), however its bytes trickle.
  long requestSeconds = 60;
  long leastBytesPerSecond = 16 * 1024;
  long slowAnswerSeconds = 600;
  // A 5xx answer or a broken connection is tried again, up to this many
  // attempts in all, with a growing pause between them.
  int attempts = 3;
  long firstPauseSeconds = 2;
  // A whole storage stage ends within stageSeconds and one second more for
  // every stageBytesPerSecond of its set (ForStage).
  long stageSeconds = 1800;
  long stageBytesPerSecond = 1024 * 1024;
  // When the stage's time ends: no attempt starts after it, and none lasts
  // past it. None: only each request's own limits.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // These limits with each wait for a silent service cut to at most
  // `seconds`, a request's own time to four of them and the stage's to
  // sixteen; 0 leaves them. Test builds use it so that a stalled service
  // costs seconds, not minutes, while a working request of a busy machine
  // never comes near a limit.
  TransferLimits WaitingAtMost(long seconds) const;
  // These limits for backup-check, which only asks whether the service
  // answers, and must answer the administrator within the alerts' limits:
  // one attempt of each request, at most 10 s to connect, 20 s without a
  // byte and 60 s in all, and 60 s for the check's requests together (its
  // stageSeconds: a check is a stage that sends no set, and takes its
  // deadline with ForStage(0) as it starts).
  TransferLimits ForCheck() const;
  // These limits for a stage that starts now and sends a set of `bytes`.
  TransferLimits ForStage(std::uint64_t bytes) const;
  // The seconds one attempt of `request` may last at most, the stage's
  // deadline aside.
  long RequestSeconds(std::uint64_t bodyBytes, bool slowAnswer) const;
};

// How the set's files are cut for a storage service: a file up to
// singleRequestBytes goes in one request, a larger one in parts of
// partBytes (the last one shorter), within the limits of both services
// (S3: 5 MiB to 5 GiB a part, 10,000 parts; Azure: 4,000 MiB a block,
// 50,000 blocks). Test builds make them small.
struct UploadSizes {
  std::uint64_t singleRequestBytes = 64ull << 20;
  std::uint64_t partBytes = 16ull << 20;
  // How many requests of the set (whole files and parts alike) are sent at
  // once, each on a connection of its own: a service takes them side by
  // side faster than one after another.
  int partsAtOnce = 4;
};

// A part of a file on disk, sent as a request's body: read while it is sent,
// never held whole in memory.
struct FileRange {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One request to a storage service.
struct TransferRequest {
  std::string method;  // "PUT", "POST", "GET", "HEAD", "DELETE"
  std::string url;     // may carry a secret (an Azure SAS): never part of a failure's text
  std::vector<std::string> headers;  // "Name: value"
  std::optional<FileRange> file;     // the body, from disk
  std::string body;                  // or a small body from memory
  // Sets what this service's requests need of libcurl beyond the rest, on
  // the request's handle (a CURL*) once the rest is set: S3's signature
  // (s3_request.h). None: nothing more. A failure it throws is the
  // attempt's.
  std::function<void(void* curlHandle)> prepare;
  // The certificate authorities an https:// service is checked against, as
  // a PEM file; empty: the system's. For tests, whose services have
  // certificates of their own.
  std::string caFile;
  // The service may work on the request a long time before its answer ends,
  // sending spaces meanwhile (see TransferLimits).
  bool slowAnswer = false;
};

// What the service answered.
struct TransferAnswer {
  long status = 0;
  // Its start, enough for the service's error document, from its first
  // character that is no white space: the spaces a service sends before its
  // document are read and dropped, however many. A GET's answer, which may
  // be an object's bytes, is kept as it came.
  std::string body;
  std::vector<std::string> headers;  // "Name: value", as received
};

// The digests of a request's body as the services take them: the MD5 in
// Base64 (Content-MD5) and the SHA-256 in lower-case hexadecimal (AWS's
// x-amz-content-sha256).
struct BodyDigests {
  std::string md5Base64;
  std::string sha256Hex;
};
// Of a part of a file, read once from front to back in small pieces; a file
// that ends before the part does is a Failure.
BodyDigests DigestsOf(Platform& platform, const FileRange& range);
// Of the next `length` bytes of a file opened and placed already (`path`
// names it in a failure's text). It uses nothing but the file, so it may
// run on a thread of its own while the platform serves a request.
BodyDigests DigestsOf(InputFile& file, std::uint64_t length, const std::string& path);
// Of a small body in memory.
BodyDigests DigestsOf(std::string_view body);

// The bytes of the files together, for a stage's time limit; a file whose
// length cannot be read counts none (its upload then fails on its own).
std::uint64_t FilesBytes(Platform& platform, const std::vector<std::string>& paths);

// `length` letters and digits from the system's source of random numbers:
// the part of a name of the program's own that no one else has.
std::string RandomMark(std::size_t length);

// The value of the answer's header `name`, its letter case ignored; empty
// when it has none.
std::string AnswerHeader(const TransferAnswer& answer, std::string_view name);

// The failure of a transfer that the stage's deadline ended: no attempt was
// left to start, or the last one ran into the deadline. Its text says that
// the upload's time ran out; reason() is libcurl's for the attempt that the
// deadline cut, empty when none started.
class TimeLimitFailure : public Failure {
 public:
  explicit TimeLimitFailure(const std::string& reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Makes the request, trying it again within the limits after a 5xx answer
// or a broken connection; the answer of the last attempt, read to its end. A transfer that
// never got an answer is a Failure whose text names what went wrong, never
// the address or a secret (a TimeLimitFailure when the deadline ended it).
TransferAnswer Transfer(Platform& platform, const TransferRequest& request,
                        const TransferLimits& limits);

}  // namespace backup
