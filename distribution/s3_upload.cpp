#include "distribution/s3_upload.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "distribution/http_date.h"
#include "distribution/s3_address.h"
#include "distribution/s3_answer.h"
#include "distribution/s3_request.h"
#include "platform/failure.h"
#include "production/volume_set.h"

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
  const std::string& text = settings.Item("S3LockDays");
  if (text.empty()) return {};
  long days = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || days > 36500) {
      throw Failure("S3LockDays is not a whole number of days: " + text);
    }
    days = days * 10 + (c - '0');
  }
  if (days == 0 || days > 36500)
    throw Failure("S3LockDays is not a number of days from 1 to 36500");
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

  void Send(const std::string& path) {
    const std::string key = prefix_ + FileName(path);
    const std::uint64_t length = platform_.FileLength(path);
    if (length <= sizes_.singleRequestBytes) {
      Expected("PutObject", "PUT", key, "", retention_, FileRange{path, 0, length});
    } else {
      SendInParts(path, key, length);
    }
  }

 private:
  TransferAnswer Request(const std::string& method, const std::string& key,
                         const std::string& query, std::vector<std::string> headers,
                         const std::optional<FileRange>& file, std::string body = "") {
    return Transfer(platform_,
                    S3Request(platform_, account_, method, key, query, std::move(headers), file,
                              std::move(body)),
                    limits_);
  }

  // The answer of the request `what` ("UploadPart 2"), when S3 took it;
  // otherwise a Failure that names the request and says what S3 answered,
  // or why it got no answer.
  TransferAnswer Expected(const std::string& what, const std::string& method,
                          const std::string& key, const std::string& query,
                          std::vector<std::string> headers, const std::optional<FileRange>& file,
                          std::string body = "") {
    TransferAnswer answer;
    try {
      answer = Request(method, key, query, std::move(headers), file, std::move(body));
    } catch (const std::exception& failure) {
      throw Failure(what + ": " + failure.what());
    }
    // CompleteMultipartUpload can answer 200 and an error document.
    if (answer.status / 100 != 2 || answer.body.find("<Error>") != std::string::npos) {
      throw Failure(what + ": " + S3Refusal(answer));
    }
    return answer;
  }

  // Every part, sizes.partsAtOnce of them at a time, then the list that
  // makes them the object; S3 keeps the object of that name as it was until
  // the list is taken. Any failure aborts the upload, so that no part is
  // left for the bucket to keep (and charge for).
  void SendInParts(const std::string& path, const std::string& key, std::uint64_t length) {
    const TransferAnswer started =
        Expected("CreateMultipartUpload", "POST", key, "uploads=", retention_, std::nullopt);
    const std::string uploadId = XmlElementText(started.body, "UploadId");
    if (uploadId.empty()) throw Failure("CreateMultipartUpload: S3 answered without an UploadId");
    const std::string upload = "uploadId=" + S3Encoded(uploadId, false);
    try {
      const std::vector<std::string> etags = SendParts(path, key, upload, length);
      std::string list = "<CompleteMultipartUpload>";
      for (std::size_t i = 0; i < etags.size(); ++i) {
        list += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + etags[i] +
                "</ETag></Part>";
      }
      list += "</CompleteMultipartUpload>";
      Expected("CompleteMultipartUpload", "POST", key, upload, {"Content-Type: application/xml"},
               std::nullopt, list);
    } catch (const std::exception&) {
      // One attempt only: after a service that stalled, the abort must not
      // cost the night as much again. An upload it leaves is the bucket's
      // lifecycle rule's to remove.
      TransferLimits once = limits_;
      once.attempts = 1;
      AttemptIgnoringFailure([&] {
        Transfer(platform_, S3Request(platform_, account_, "DELETE", key, upload, {}, std::nullopt),
                 once);
      });
      throw;
    }
  }

  // The ETag of each part, in their order. The senders take the next part
  // until none is left or one of them failed; that first failure is thrown
  // once all have ended.
  std::vector<std::string> SendParts(const std::string& path, const std::string& key,
                                     const std::string& upload, std::uint64_t length) {
    const std::uint64_t partBytes = S3PartBytes(length, sizes_);
    const std::uint64_t count = (length + partBytes - 1) / partBytes;
    std::vector<std::string> etags(count);
    std::mutex mutex;
    std::uint64_t next = 0;
    std::optional<std::string> failure;
    const auto send = [&]() noexcept {
      for (;;) {
        std::uint64_t index = 0;
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (failure || next == count) return;
          index = next++;
        }
        try {
          const std::string number = std::to_string(index + 1);
          const FileRange part{path, index * partBytes,
                               std::min(partBytes, length - index * partBytes)};
          const TransferAnswer sent = Expected("UploadPart " + number, "PUT", key,
                                               "partNumber=" + number + "&" + upload, {}, part);
          etags[index] = AnswerHeader(sent, "ETag");
          if (etags[index].empty())
            throw Failure("UploadPart " + number + ": S3 answered without an ETag");
        } catch (const std::exception& error) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (!failure) failure = error.what();
          return;
        }
      }
    };
    std::vector<std::thread> senders;
    const std::uint64_t wanted =
        std::min(static_cast<std::uint64_t>(std::max(sizes_.partsAtOnce, 1)), count);
    // A sender that cannot be started leaves its parts to the others.
    for (std::uint64_t i = 1; i < wanted; ++i) {
      try {
        senders.emplace_back(send);
      } catch (const std::system_error&) {
        break;
      }
    }
    send();
    for (std::thread& sender : senders) sender.join();
    if (failure) throw Failure(*failure);
    return etags;
  }

  Platform& platform_;
  const S3Account account_;
  const std::string prefix_;
  const std::vector<std::string> retention_;
  const TransferLimits limits_;
  const UploadSizes sizes_;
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
  std::string file = FileName(zipPath);
  try {
    S3Upload upload(platform, settings, limits, sizes);
    for (const std::string& path : ArchiveSetFiles(platform, zipPath)) {
      file = FileName(path);
      upload.Send(path);
    }
    return {};
  } catch (const std::exception& failure) {
    return CopyOutcome::Failed(file + ": " + failure.what());
  }
}

}  // namespace backup
