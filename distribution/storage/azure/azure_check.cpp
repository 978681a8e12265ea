#include "distribution/storage/azure/azure_check.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/http_request.h"
#include "distribution/storage/azure/azure_blob.h"
#include "distribution/storage/azure/azure_sas.h"
#include "distribution/storage/http_date.h"

namespace backup {
namespace {

constexpr const char* kKey = "AzureSasUrl";
constexpr const char* kProbeBody = "A probe of backup-check; nothing depends on it.\n";

// Beyond this a clock is worth setting right: the token's expiry is judged
// by it.
constexpr std::chrono::seconds kTolerableSkew{5 * 60};

// The findings of the token alone; whether a probe is worth sending.
bool JudgeToken(const AzureContainer& container, std::chrono::sys_seconds now, Findings& findings) {
  bool usable = true;
  // An http:// URL is the settings files' check's warning (JudgeAzureSettings).
  findings.push_back(Ok(kKey, "the URL names the container " + container.address));
  if (!container.permissions) {
    findings.push_back(
        Warning(kKey,
                "the SAS token names a stored access policy (si=): its permissions and expiry "
                "are the policy's and are not checked here"));
  } else if (!SasAllows(container, kSasUploadPermission)) {
    findings.push_back(Problem(
        kKey,
        "the SAS token does not allow write (w), which the upload needs: generate a SAS for the "
        "container with write permission"));
    usable = false;
  } else {
    findings.push_back(
        Ok(kKey, "the SAS token allows writing blobs (sp=" + *container.permissions + ")"));
  }
  const SasExpiry expiry = JudgeSasExpiry(container, now);
  if (expiry.expired) {
    findings.push_back(Problem(kKey, expiry.text));
    usable = false;
  } else if (!expiry.text.empty()) {
    findings.push_back(Warning(kKey, expiry.text));
  } else if (container.expiry) {
    findings.push_back(Ok(kKey, "the SAS token is valid until " + UtcText(*container.expiry)));
  }
  return usable;
}

// The upload needs no delete; the probe does, to leave nothing behind.
constexpr std::string_view kProbeWithoutDelete =
    "the SAS token allows no delete (d), which the upload does not need: the probe wrote no "
    "blob, only a block that is never committed and that Azure discards; only with d can the "
    "probe write a whole blob and remove it";

// A refused probe: what the administrator can do about it.
Finding Refused(const TransferAnswer& answer) {
  const std::string refusal = AzureRefusal(answer);
  const std::string code = AnswerHeader(answer, "x-ms-error-code");
  if (answer.status == 404) {
    return Problem(kKey, "Azure knows no such container (" + refusal +
                             "): create it, or correct the container's name in the URL");
  }
  // Azure names a token it cannot verify AuthenticationFailed, Azurite
  // AuthorizationFailure; a token short of a permission is
  // AuthorizationPermissionMismatch.
  if (answer.status == 403 && (code == "AuthenticationFailed" || code == "AuthorizationFailure")) {
    return Problem(kKey, "Azure refused the SAS token (" + refusal +
                             "): copy the whole URL again, or generate a new SAS");
  }
  if (answer.status == 403) {
    return Problem(kKey, "Azure did not allow the probe (" + refusal +
                             "): the SAS needs write (w) permission on the container");
  }
  return Problem(kKey, "Azure refused the probe blob: " + refusal);
}

std::string Minutes(std::chrono::seconds skew) {
  const long long minutes = std::chrono::duration_cast<std::chrono::minutes>(skew).count();
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

Finding JudgeClock(const TransferAnswer& answer, std::chrono::sys_seconds now) {
  const std::optional<std::chrono::sys_seconds> date = HttpDateMoment(AnswerHeader(answer, "Date"));
  if (!date)
    return Warning(kKey, "Azure's answer had no Date to compare this computer's clock with");
  const std::chrono::seconds skew = now - *date;
  if (skew > kTolerableSkew || -skew > kTolerableSkew) {
    return Warning(kKey,
                   "this computer's clock is " + Minutes(skew > skew.zero() ? skew : -skew) +
                       (skew > skew.zero() ? " ahead of" : " behind") +
                       " Azure's: the SAS token's expiry is judged by it; set the clock right "
                       "(w32tm /resync)");
  }
  return Ok(kKey, "this computer's clock agrees with Azure's (within " +
                      std::to_string(kTolerableSkew.count() / 60) + " minutes)");
}

// Writes the probe: a blob deleted again where the token allows it, else a
// block never committed, which changes no blob.
void Probe(Platform& platform, const AzureContainer& container, const TransferLimits& limits,
           const std::function<SystemSeconds()>& now, Findings& findings) {
  const bool deletable = SasAllows(container, 'd');
  const std::string md5 = "Content-MD5: " + DigestsOf(kProbeBody).md5Base64;
  const std::string name = std::string(kAzureProbeStart) + RandomMark(kAzureProbeMarkLength) +
                           std::string(kAzureProbeEnd);
  TransferRequest probe =
      deletable ? AzureRequest("PUT", BlobUrl(container, name),
                               {"x-ms-blob-type: BlockBlob", "If-None-Match: *", md5})
                : AzureRequest(
                      "PUT",
                      BlobUrl(container, name,
                              "comp=block&blockid=" + PercentEncoded(BlockId(NewUploadMark(), 0))),
                      {md5});
  probe.body = kProbeBody;
  const TransferAnswer written = Transfer(platform, probe, limits);
  const SystemSeconds answered = now();
  if (written.status == 412 ||
      (written.status == 409 && AnswerHeader(written, "x-ms-error-code") == "BlobAlreadyExists")) {
    findings.push_back(Warning(kKey,
                               "a blob of the probe's name was there already and was left as it "
                               "is; run the check again (" +
                                   AzureRefusal(written) + ")"));
    return;
  }
  if (written.status != 201) {
    findings.push_back(Refused(written));
    return;
  }
  if (!deletable) {
    findings.push_back(Warning(kKey, std::string(kProbeWithoutDelete)));
  } else {
    const TransferAnswer deleted =
        Transfer(platform, AzureRequest("DELETE", BlobUrl(container, name), {}), limits);
    if (deleted.status == 202) {
      findings.push_back(Ok(kKey, "the container took a probe blob, which was deleted again"));
    } else {
      findings.push_back(Warning(kKey, "the container took the probe blob " + name +
                                           " but did not delete it (" + AzureRefusal(deleted) +
                                           "): delete it in the Azure portal"));
    }
  }
  findings.push_back(JudgeClock(written, answered));
}

}  // namespace

std::string AzureCheckTarget(const SettingsStore& settings) {
  try {
    return "Azure at " + ReadAzureSasUrl(settings.Item(kKey)).address;
  } catch (const std::exception&) {
    return "";
  }
}

Findings CheckAzure(Platform& platform, const SettingsStore& settings, const TransferLimits& limits,
                    const std::function<SystemSeconds()>& now) {
  Findings findings;
  AzureContainer container;
  try {
    container = ReadAzureSasUrl(settings.Item(kKey));
  } catch (const std::exception& failure) {
    return {Problem(kKey, failure.what())};
  }
  // One deadline for the check's requests together, from its start.
  const TransferLimits bounded = limits.ForStage(0);
  try {
    if (JudgeToken(container, now(), findings)) Probe(platform, container, bounded, now, findings);
  } catch (const TimeLimitFailure& failure) {
    findings.push_back(Problem(
        kKey, Unanswered("Azure", container.address, failure.reason(), bounded.stageSeconds)));
  } catch (const std::exception& failure) {
    // A request that got no answer.
    findings.push_back(Problem(kKey, Unanswered("Azure", container.address, failure.what())));
  }
  return findings;
}

}  // namespace backup
