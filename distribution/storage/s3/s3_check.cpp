#include "distribution/storage/s3/s3_check.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>

#include "distribution/http_request.h"
#include "distribution/storage/s3/s3_answer.h"
#include "distribution/storage/s3/s3_request.h"

namespace backup {
namespace {

// S3 refuses a signature whose time is further than this from its own.
constexpr std::chrono::minutes kSignatureSkew{15};
// A clock this far off is worth setting before it drifts further.
constexpr std::chrono::minutes kNoticeableSkew{5};

// This computer's clock against the Date of S3's answer; none without one.
std::optional<Finding> JudgeClock(const TransferAnswer& answer, SystemSeconds now) {
  const std::optional<SystemSeconds> served = HttpDateMoment(AnswerHeader(answer, "Date"));
  if (!served) return std::nullopt;
  const auto off = std::chrono::abs(now - *served);
  const std::string minutes =
      std::to_string(std::chrono::duration_cast<std::chrono::minutes>(off).count());
  const std::string direction = now > *served ? "ahead of" : "behind";
  if (off > kSignatureSkew) {
    return Problem("", "this computer's clock is " + minutes + " minutes " + direction +
                           " S3's: S3 refuses signatures more than 15 minutes off; set the clock "
                           "(w32tm /resync)");
  }
  if (off > kNoticeableSkew) {
    return Warning("", "this computer's clock is " + minutes + " minutes " + direction +
                           " S3's; S3 refuses signatures more than 15 minutes off: set the clock "
                           "(w32tm /resync)");
  }
  return Ok("", "this computer's clock agrees with S3's within 5 minutes");
}

// What a refusal of the probe's PUT says of the settings.
Finding JudgeWriteRefusal(const TransferAnswer& answer, const std::string& bucket) {
  const std::string code = XmlElementText(answer.body, "Code");
  const std::string refusal = S3Refusal(answer);
  if (code == "InvalidAccessKeyId") {
    return Problem("S3AccessKey", "S3 does not know the access key (" + refusal + ")");
  }
  if (code == "SignatureDoesNotMatch") {
    return Problem("S3SecretKey",
                   "the secret key does not belong to S3AccessKey (" + refusal + ")");
  }
  if (code == "NoSuchBucket") {
    return Problem("S3Bucket", "S3 has no bucket " + Quoted(bucket) + " (" + refusal + ")");
  }
  if (code == "AccessDenied") {
    return Problem("S3AccessKey", "the account may not write to the bucket " + Quoted(bucket) +
                                      ": it needs s3:PutObject (" + refusal + ")");
  }
  if (code == "RequestTimeTooSkewed") {
    return Problem("",
                   "S3 refused the request's time: set this computer's clock (" + refusal + ")");
  }
  if (answer.status == 412) {
    return Warning("S3Bucket",
                   "an object of the probe's name was there already and was left as "
                   "it is; run the check again (" +
                       refusal + ")");
  }
  if (code == "PermanentRedirect" || code == "AuthorizationHeaderMalformed") {
    return Problem("S3Region", "the bucket " + Quoted(bucket) +
                                   " answers in another region or at another endpoint (" + refusal +
                                   ")");
  }
  return Problem("S3Bucket", "S3 refused the probe object (" + refusal + ")");
}

Finding JudgeRemoval(const TransferAnswer& answer, const std::string& key) {
  if (answer.status / 100 == 2)
    return Ok("S3Bucket", "the probe object " + Quoted(key) + " removed");
  const std::string code = XmlElementText(answer.body, "Code");
  if (code == "AccessDenied") {
    return Warning("S3AccessKey", "the probe object " + Quoted(key) +
                                      " stays: the account may not delete objects "
                                      "(s3:DeleteObject), which the backup never does; remove "
                                      "it by hand");
  }
  return Warning("S3Bucket", "the probe object " + Quoted(key) + " stays (" + S3Refusal(answer) +
                                 "); remove it by hand");
}

Finding JudgeObjectLock(const TransferAnswer& answer, const std::string& bucket,
                        const std::string& days) {
  if (answer.status == 200 && XmlElementText(answer.body, "ObjectLockEnabled") == "Enabled") {
    return Ok("S3LockDays", "the bucket " + Quoted(bucket) +
                                " has Object Lock: each upload is kept " + days +
                                " days in COMPLIANCE mode");
  }
  const std::string code = XmlElementText(answer.body, "Code");
  if (answer.status == 200 || code == "ObjectLockConfigurationNotFoundError") {
    return Problem("S3LockDays", "the bucket " + Quoted(bucket) +
                                     " has no Object Lock, so every upload would fail: use a "
                                     "bucket made with Object Lock, or remove S3LockDays");
  }
  if (code == "AccessDenied") {
    return Warning("S3LockDays",
                   "the account may not read the bucket's Object Lock "
                   "(s3:GetBucketObjectLockConfiguration): not checked");
  }
  return Warning("S3LockDays", "the bucket's Object Lock not checked (" + S3Refusal(answer) + ")");
}

}  // namespace

std::string S3CheckTarget(const SettingsStore& settings) {
  try {
    return "S3 at " + S3Address(S3AccountOf(settings).bucket, "");
  } catch (const std::exception&) {
    return "";
  }
}

Findings CheckS3(Platform& platform, const SettingsStore& settings, const TransferLimits& limits,
                 const std::function<SystemSeconds()>& now) {
  Findings findings;
  S3Account account;
  std::string address;
  try {
    account = S3AccountOf(settings);
    address = S3Address(account.bucket, "");
  } catch (const std::exception& failure) {
    const std::string text = failure.what();
    return {Problem(text.substr(0, text.find(' ')), text)};
  }
  // One deadline for the check's requests together, from its start.
  const TransferLimits bounded = limits.ForStage(0);
  const auto request = [&](const std::string& method, const std::string& key,
                           const std::string& query, std::vector<std::string> headers = {},
                           std::string body = "") {
    return Transfer(platform,
                    S3Request(platform, account, method, key, query, std::move(headers),
                              std::nullopt, std::move(body)),
                    bounded);
  };
  const std::string probe =
      settings.Item("S3Prefix") + kS3ProbeStart + RandomMark(kProbeMarkLength) + kS3ProbeEnd;
  const std::string& bucket = account.bucket.bucket;
  try {
    const TransferAnswer written =
        request("PUT", probe, "", {"If-None-Match: *"},
                "Written by backup-check, and removed by it where it may.\r\n");
    if (const std::optional<Finding> clock = JudgeClock(written, now())) {
      findings.push_back(*clock);
    }
    if (written.status / 100 != 2) {
      findings.push_back(JudgeWriteRefusal(written, bucket));
      return findings;
    }
    findings.push_back(
        Ok("S3Bucket", "S3 takes the account's objects in the bucket " + Quoted(bucket)));
    findings.push_back(JudgeRemoval(request("DELETE", probe, ""), probe));
    const std::string& days = settings.Item("S3LockDays");
    if (!days.empty())
      findings.push_back(JudgeObjectLock(request("GET", "", "object-lock="), bucket, days));
  } catch (const TimeLimitFailure& failure) {
    findings.push_back(
        Problem("S3Endpoint", Unanswered("S3", address, failure.reason(), bounded.stageSeconds)));
  } catch (const std::exception& failure) {
    findings.push_back(Problem("S3Endpoint", Unanswered("S3", address, failure.what())));
  }
  return findings;
}

}  // namespace backup
