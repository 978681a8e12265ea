#include "tests/support/azurite.h"

#include <array>
#include <stdexcept>

#include "distribution/mail_encoding.h"
#include "distribution/storage/azure/azure_blob.h"
#include "distribution/storage/azure/azure_sas.h"
#include "distribution/storage/xml_element.h"
#include "platform/content_digest.h"
#include "platform/text/ascii.h"
#include "platform/text/percent_encoding.h"
#include "tests/support/received_mail.h"
#include "tests/support/storage_servers.h"

namespace backup::testing {
namespace {

constexpr const char* kAccount = "devstoreaccount1";
// The key of Azurite's account, as Azurite documents it.
constexpr const char* kAccountKey =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
constexpr const char* kSasVersion = "2019-12-12";

std::string Sha256(std::string_view data) {
  ContentDigest digest;
  digest.Add(data.data(), data.size());
  const auto sha = digest.Finish().sha256;
  return std::string(reinterpret_cast<const char*>(sha.data()), sha.size());
}

// HMAC-SHA256 (RFC 2104) over the SHA-256 the program computes anyway.
std::string HmacSha256(std::string key, std::string_view message) {
  constexpr std::size_t kBlock = 64;
  if (key.size() > kBlock) key = Sha256(key);
  key.resize(kBlock, '\0');
  std::string inner = key, outer = key;
  for (std::size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(inner[i] ^ 0x36);
    outer[i] = static_cast<char>(outer[i] ^ 0x5c);
  }
  return Sha256(outer + Sha256(inner + std::string(message)));
}

// The expiry as the Azure portal writes it, "2027-01-01T08:30Z", to the
// minute.
std::string IsoTime(std::chrono::sys_seconds time) {
  std::string text = UtcText(time);  // "2027-01-01 08:30 UTC"
  text[10] = 'T';
  return text.substr(0, 16) + "Z";
}

std::string Signature(const std::string& stringToSign, bool wrongKey) {
  std::string key = DecodeBase64(kAccountKey).value();
  if (wrongKey) key[0] = static_cast<char>(key[0] ^ 1);
  return PercentEncoded(Base64(HmacSha256(key, stringToSign)));
}

// An account SAS with every right on the account's containers and blobs:
// the test's own, for making containers.
std::string AccountSas() {
  const std::string expiry =
      IsoTime(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
              std::chrono::hours{24});
  const std::string stringToSign =
      std::string(kAccount) + "\nrwdlac\nb\nsco\n\n" + expiry + "\n\n\n" + kSasVersion + "\n";
  return "sv=" + std::string(kSasVersion) + "&ss=b&srt=sco&sp=rwdlac&se=" + PercentEncoded(expiry) +
         "&sig=" + Signature(stringToSign, false);
}

void Expect(long status, long expected, const std::string& what) {
  if (status != expected) {
    throw std::runtime_error(what + ": Azurite answered " + std::to_string(status));
  }
}

}  // namespace

std::string Azurite::ContainerAddress(const std::string& container) {
  return AzuriteUrl() + "/" + kAccount + "/" + container;
}

std::string Azurite::FaultyContainerAddress(const std::string& container) {
  return AzureFaultProxyUrl() + "/" + kAccount + "/" + container;
}

std::string Azurite::ContainerSas(const std::string& container, const std::string& permissions,
                                  std::chrono::sys_seconds expiry, bool wrongKey) {
  const std::string se = IsoTime(expiry);
  // The fields of a service SAS of this version, in their order: sp, st,
  // se, the resource, si, sip, spr, sv, sr, the snapshot time and the five
  // response headers.
  const std::string stringToSign = permissions + "\n\n" + se + "\n/blob/" + kAccount + "/" +
                                   container + "\n\n\n\n" + kSasVersion + "\nc\n\n\n\n\n\n";
  return "sv=" + std::string(kSasVersion) + "&sr=c&sp=" + permissions +
         "&se=" + PercentEncoded(se) + "&sig=" + Signature(stringToSign, wrongKey);
}

void Azurite::CreateContainer(Platform& platform, const std::string& container) {
  const TransferAnswer answer = Transfer(
      platform,
      AzureRequest("PUT", ContainerAddress(container) + "?restype=container&" + AccountSas(), {}),
      TransferLimits{});
  Expect(answer.status, 201, "creating the container " + container);
}

void Azurite::PutBlob(Platform& platform, const std::string& container, const std::string& name,
                      const std::string& bytes) {
  TransferRequest request = AzureRequest(
      "PUT", ContainerAddress(container) + "/" + PercentEncoded(name) + "?" + AccountSas(),
      {"x-ms-blob-type: BlockBlob"});
  request.body = bytes;
  Expect(Transfer(platform, request, TransferLimits{}).status, 201, "writing " + name);
}

HttpAnswer Azurite::GetBlob(const std::string& container, const std::string& name) {
  const auto expiry = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                      std::chrono::hours{1};
  return HttpExchange(ContainerAddress(container) + "/" + PercentEncoded(name) + "?" +
                          ContainerSas(container, "r", expiry),
                      {}, HttpLimits{5, 30});
}

std::vector<std::string> Azurite::BlobNames(const std::string& container) {
  const auto expiry = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                      std::chrono::hours{1};
  const HttpAnswer answer =
      HttpExchange(ContainerAddress(container) + "?restype=container&comp=list&" +
                       ContainerSas(container, "rl", expiry),
                   {}, HttpLimits{5, 30});
  Expect(answer.status, 200, "listing the container " + container);
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = answer.body.find("<Name>", at)) != std::string::npos; ++at) {
    names.push_back(XmlElementText(std::string_view(answer.body).substr(at), "Name"));
  }
  return names;
}

std::string UniqueContainerName(const std::string& testName) {
  std::string stem;
  for (const char c : AsciiLowerCase(testName)) {
    if ((IsAsciiLetter(c) || IsAsciiDigit(c)) && stem.size() < 40) stem += c;
  }
  return UniqueName(stem);
}

}  // namespace backup::testing
