#include "distribution/storage/s3/s3_upload.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "distribution/storage/chunked_upload.h"
#include "distribution/storage/http_date.h"
#include "distribution/storage/s3/s3_address.h"
#include "distribution/storage/s3/s3_answer.h"
#include "distribution/storage/s3/s3_request.h"
#include "distribution/storage/s3/s3_settings.h"
#include "platform/failure.h"
#include "platform/text/windows_path.h"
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
std::vector<std::string> RetentionHeaders(const SettingsStore& settings, SystemSeconds now) {
  const int days = ReadS3LockDays(settings.Item("S3LockDays"));
  if (days == 0) return {};
  const SystemSeconds until = now + std::chrono::days{days};
  return {"x-amz-object-lock-mode: COMPLIANCE",
          "x-amz-object-lock-retain-until-date: " + IsoUtcText(until)};
}

// A file as an object: one PUT for a small file, and for a large one its
// CreateMultipartUpload, its parts, then the list that makes them the
// object. S3 keeps the object of that name as it was until the list is
// taken; an upload left open is aborted.
class S3Writer final : public ChunkWriter {
 public:
  S3Writer(Platform& platform, const SettingsStore& settings, const UploadSizes& sizes,
           SystemSeconds now)
      : platform_(platform),
        account_(S3AccountOf(settings)),
        prefix_(settings.Item("S3Prefix")),
        retention_(RetentionHeaders(settings, now)),
        sizes_(sizes) {
    // An endpoint that is no web address is the settings' failure, before
    // any file is read.
    S3Address(account_.bucket, "");
  }

  RequestNames Names() const override {
    return {"PutObject", "CreateMultipartUpload", "UploadPart", "CompleteMultipartUpload"};
  }
  std::uint64_t WholeBytes() const override { return sizes_.singleRequestBytes; }
  std::uint64_t PartBytes(std::uint64_t length) const override {
    return S3PartBytes(length, sizes_);
  }

  void WriteWhole(const std::string& name, const FileRange& file,
                  const TransferLimits& limits) override {
    Expected("PUT", prefix_ + name, "", retention_, file, limits);
  }

  std::string Start(const std::string& name, std::size_t, const TransferLimits& limits) override {
    const TransferAnswer started =
        Expected("POST", prefix_ + name, "uploads=", retention_, std::nullopt, limits);
    const std::string uploadId = XmlElementText(started.body, "UploadId");
    if (uploadId.empty()) throw Failure("S3 answered without an UploadId");
    return "uploadId=" + S3Encoded(uploadId, false);
  }

  std::string WritePart(const std::string& name, const std::string& upload, std::size_t index,
                        const FileRange& part, const TransferLimits& limits) override {
    const TransferAnswer sent =
        Expected("PUT", prefix_ + name, "partNumber=" + std::to_string(index + 1) + "&" + upload,
                 {}, part, limits);
    std::string etag = AnswerHeader(sent, "ETag");
    if (etag.empty()) throw Failure("S3 answered without an ETag");
    return etag;
  }

  void Commit(const std::string& name, const std::string& upload,
              const std::vector<std::string>& etags, const TransferLimits& limits) override {
    std::string list = "<CompleteMultipartUpload>";
    for (std::size_t i = 0; i < etags.size(); ++i) {
      list += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + etags[i] +
              "</ETag></Part>";
    }
    list += "</CompleteMultipartUpload>";
    Expected("POST", prefix_ + name, upload, {"Content-Type: application/xml"}, std::nullopt,
             limits, list, true);
  }

  // An upload this leaves is the bucket's lifecycle rule's to remove.
  void Abort(const std::string& name, const std::string& upload,
             const TransferLimits& limits) override {
    Transfer(platform_,
             S3Request(platform_, account_, "DELETE", prefix_ + name, upload, {}, std::nullopt),
             limits);
  }

 private:
  // The answer of the request when S3 took it; otherwise a Failure that
  // says what S3 answered, or why it got no answer.
  TransferAnswer Expected(const std::string& method, const std::string& key,
                          const std::string& query, std::vector<std::string> headers,
                          const std::optional<FileRange>& file, const TransferLimits& limits,
                          std::string body = "", bool slowAnswer = false) {
    TransferRequest request = S3Request(platform_, account_, method, key, query, std::move(headers),
                                        file, std::move(body));
    request.slowAnswer = slowAnswer;
    const TransferAnswer answer = Transfer(platform_, request, limits);
    // CompleteMultipartUpload can answer 200 and, after the spaces it sends
    // while it works, an error document.
    if (answer.status / 100 != 2 || answer.body.find("<Error>") != std::string::npos) {
      throw Failure(S3Refusal(answer));
    }
    return answer;
  }

  Platform& platform_;
  const S3Account account_;
  const std::string prefix_;
  const std::vector<std::string> retention_;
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
                       const UploadSizes& sizes, const std::function<SystemSeconds()>& now) {
  std::vector<std::string> paths;
  std::optional<S3Writer> writer;
  try {
    writer.emplace(platform, settings, sizes, now());
    paths = ArchiveSetFiles(platform, zipPath);
  } catch (const std::exception& failure) {
    return CopyOutcome::Failed(std::string(WindowsFileName(zipPath)) + ": " + failure.what());
  }
  // Each failure of the set's requests names its file.
  try {
    UploadInParts(platform, *writer, paths, limits, sizes.partsAtOnce);
    return {};
  } catch (const std::exception& failure) {
    return CopyOutcome::Failed(failure.what());
  }
}

}  // namespace backup
