#include "distribution/s3_upload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "distribution/http_date.h"
#include "distribution/s3_address.h"
#include "distribution/s3_answer.h"
#include "distribution/s3_request.h"
#include "distribution/transfer_queue.h"
#include "platform/failure.h"
#include "production/volume_set.h"
#include "settings/s3_settings.h"

namespace backup {
namespace {

// S3's limits of a multipart upload.
constexpr std::uint64_t kMostParts = 10000;
constexpr std::uint64_t kLargestPart = 5ull << 30;

// The Object Lock retention of every object the upload writes: COMPLIANCE,
// the mode whose retention no account can shorten or lift, the root
// account's included, so that someone who takes over the server and its
// keys cannot delete the nights before; none without S3LockDays.
std::vector<std::string> RetentionHeaders(const SettingsStore& settings) {
  const int days = ReadS3LockDays(settings.Item("S3LockDays"));
  if (days == 0) return {};
  const auto until = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                     std::chrono::days{days};
  return {"x-amz-object-lock-mode: COMPLIANCE",
          "x-amz-object-lock-retain-until-date: " + IsoUtcText(until)};
}

// The name of the file that a Windows path ends in.
std::string FileName(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A multipart upload of one file: its parts' ETags as they come in, and
// whether CompleteMultipartUpload took them.
struct Multipart {
  std::string path;
  std::string name;  // of the file, for a failure's text
  std::string key;
  std::string upload;  // "uploadId=..."
  std::uint64_t length = 0;
  std::uint64_t partBytes = 0;
  std::vector<std::string> etags;
  std::atomic<std::size_t> partsLeft = 0;
  std::atomic<bool> completed = false;
};

// The whole set through one queue of requests, sizes.partsAtOnce at a time:
// one PUT for a small file, and for a large one its
// CreateMultipartUpload, then its parts, then the list that makes them the
// object. S3 keeps the object of that name as it was until the list is
// taken; an upload left open when the set failed is aborted.
class S3Upload {
 public:
  S3Upload(Platform& platform, const SettingsStore& settings, const TransferLimits& limits,
           const UploadSizes& sizes)
      : platform_(platform),
        account_(S3AccountOf(settings)),
        prefix_(settings.Item("S3Prefix")),
        retention_(RetentionHeaders(settings)),
        limits_(limits),
        sizes_(sizes) {
    // An endpoint that is no web address is the settings' failure, before
    // any file is read.
    S3Address(account_.bucket, "");
  }

  void Send(const std::vector<std::string>& paths) {
    limits_ = limits_.ForStage(FilesBytes(platform_, paths));
    TransferQueue queue(sizes_.partsAtOnce);
    for (const std::string& path : paths) {
      queue.Add([this, path](TransferQueue::Next& next) { Start(next, path); });
    }
    try {
      queue.Run();
    } catch (const std::exception&) {
      AbortOpenUploads();
      throw;
    }
  }

 private:
  // The answer of the request `what` ("UploadPart 2"), when S3 took it;
  // otherwise a Failure that names the file and the request and says what
  // S3 answered, or why it got no answer.
  TransferAnswer Expected(const std::string& name, const std::string& what,
                          const std::string& method, const std::string& key,
                          const std::string& query, std::vector<std::string> headers,
                          const std::optional<FileRange>& file, std::string body = "",
                          bool slowAnswer = false) {
    TransferAnswer answer;
    try {
      TransferRequest request = S3Request(platform_, account_, method, key, query,
                                          std::move(headers), file, std::move(body));
      request.slowAnswer = slowAnswer;
      answer = Transfer(platform_, request, limits_);
    } catch (const std::exception& failure) {
      throw Failure(name + ": " + what + ": " + failure.what());
    }
    // CompleteMultipartUpload can answer 200 and, after the spaces it sends
    // while it works, an error document.
    if (answer.status / 100 != 2 || answer.body.find("<Error>") != std::string::npos) {
      throw Failure(name + ": " + what + ": " + S3Refusal(answer));
    }
    return answer;
  }

  void Start(TransferQueue::Next& next, const std::string& path) {
    const std::string name = FileName(path);
    const std::string key = prefix_ + name;
    std::uint64_t length = 0;
    try {
      length = platform_.FileLength(path);
    } catch (const std::exception& failure) {
      throw Failure(name + ": " + failure.what());
    }
    if (length <= sizes_.singleRequestBytes) {
      Expected(name, "PutObject", "PUT", key, "", retention_, FileRange{path, 0, length});
      return;
    }
    const TransferAnswer started =
        Expected(name, "CreateMultipartUpload", "POST", key, "uploads=", retention_, std::nullopt);
    const std::string uploadId = XmlElementText(started.body, "UploadId");
    if (uploadId.empty()) {
      throw Failure(name + ": CreateMultipartUpload: S3 answered without an UploadId");
    }
    const auto upload = std::make_shared<Multipart>();
    upload->path = path;
    upload->name = name;
    upload->key = key;
    upload->upload = "uploadId=" + S3Encoded(uploadId, false);
    upload->length = length;
    upload->partBytes = S3PartBytes(length, sizes_);
    const std::size_t count =
        static_cast<std::size_t>((length + upload->partBytes - 1) / upload->partBytes);
    upload->etags.resize(count);
    upload->partsLeft = count;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(upload);
    }
    std::vector<TransferQueue::Work> parts;
    for (std::size_t index = 0; index < count; ++index) {
      parts.push_back(
          [this, upload, index](TransferQueue::Next& more) { SendPart(more, *upload, index); });
    }
    next.Add(std::move(parts));
  }

  // A part, and after the last one the request that completes the upload,
  // queued ahead of the other files' work.
  void SendPart(TransferQueue::Next& next, Multipart& upload, std::size_t index) {
    const std::string number = std::to_string(index + 1);
    const std::uint64_t offset = index * upload.partBytes;
    const FileRange part{upload.path, offset, std::min(upload.partBytes, upload.length - offset)};
    const TransferAnswer sent = Expected(upload.name, "UploadPart " + number, "PUT", upload.key,
                                         "partNumber=" + number + "&" + upload.upload, {}, part);
    upload.etags[index] = AnswerHeader(sent, "ETag");
    if (upload.etags[index].empty()) {
      throw Failure(upload.name + ": UploadPart " + number + ": S3 answered without an ETag");
    }
    if (--upload.partsLeft == 0) {
      next.Add({[this, &upload](TransferQueue::Next&) { Complete(upload); }});
    }
  }

  void Complete(Multipart& upload) {
    std::string list = "<CompleteMultipartUpload>";
    for (std::size_t i = 0; i < upload.etags.size(); ++i) {
      list += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
              upload.etags[i] + "</ETag></Part>";
    }
    list += "</CompleteMultipartUpload>";
    Expected(upload.name, "CompleteMultipartUpload", "POST", upload.key, upload.upload,
             {"Content-Type: application/xml"}, std::nullopt, list, true);
    upload.completed = true;
  }

  // Every multipart upload that was opened and not completed, so that no
  // part is left for the bucket to keep (and charge for). Side by side, as
  // the uploads were, and one attempt each: after a service that stalled,
  // the aborts must not cost the night as much again. An upload they leave
  // is the bucket's lifecycle rule's to remove.
  void AbortOpenUploads() {
    TransferLimits once = limits_;
    once.attempts = 1;
    // Also after the stage's time ran out: each within its own limit.
    once.deadline.reset();
    TransferQueue aborts(sizes_.partsAtOnce);
    for (const std::shared_ptr<Multipart>& upload : open_) {
      if (upload->completed) continue;
      aborts.Add([this, upload, once](TransferQueue::Next&) {
        AttemptIgnoringFailure([&] {
          Transfer(platform_,
                   S3Request(platform_, account_, "DELETE", upload->key, upload->upload, {},
                             std::nullopt),
                   once);
        });
      });
    }
    aborts.Run();
  }

  Platform& platform_;
  const S3Account account_;
  const std::string prefix_;
  const std::vector<std::string> retention_;
  TransferLimits limits_;  // bounded by the stage's deadline once Send starts
  const UploadSizes sizes_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Multipart>> open_;
};

}  // namespace

std::uint64_t S3PartBytes(std::uint64_t length, const UploadSizes& sizes) {
  std::uint64_t part = std::max<std::uint64_t>(sizes.partBytes, 1);
  if ((length + part - 1) / part > kMostParts) {
    constexpr std::uint64_t kMebibyte = 1ull << 20;
    part = ((length + kMostParts - 1) / kMostParts + kMebibyte - 1) / kMebibyte * kMebibyte;
  }
  return std::min(part, kLargestPart);
}

CopyOutcome UploadToS3(Platform& platform, const SettingsStore& settings,
                       const std::string& zipPath, const TransferLimits& limits,
                       const UploadSizes& sizes) {
  std::vector<std::string> paths;
  std::optional<S3Upload> upload;
  try {
    upload.emplace(platform, settings, limits, sizes);
    paths = ArchiveSetFiles(platform, zipPath);
  } catch (const std::exception& failure) {
    return CopyOutcome::Failed(FileName(zipPath) + ": " + failure.what());
  }
  // Each failure of the set's requests names its file.
  try {
    upload->Send(paths);
    return {};
  } catch (const std::exception& failure) {
    return CopyOutcome::Failed(failure.what());
  }
}

}  // namespace backup
