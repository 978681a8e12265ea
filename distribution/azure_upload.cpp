#include "distribution/azure_upload.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "distribution/azure_blob.h"
#include "distribution/azure_sas.h"
#include "platform/failure.h"
#include "production/volume_set.h"

namespace backup {
namespace {

// A Put Blob or Put Block of a part of a file, whose Content-MD5 was
// computed from a read of its own before the request reads the part again
// as its body: a part is never held in memory. A file that changed between
// the two reads is refused by Azure, whose digest then differs.
TransferRequest PutPart(std::string url, std::vector<std::string> headers, const FileRange& part,
                        const std::string& md5) {
  headers.push_back("Content-MD5: " + md5);
  TransferRequest request = AzureRequest("PUT", std::move(url), std::move(headers));
  // An empty body needs no file.
  if (part.length > 0) request.file = part;
  return request;
}

// The Content-MD5 of a part, computed on a thread of its own while this
// one sends the part before it, so that the digest's read costs the upload
// little time. The file is opened and placed here: only this thread calls
// the platform, the other one reads the file it is given.
std::future<std::string> PartMd5(Platform& platform, const FileRange& part) {
  std::shared_ptr<InputFile> file = platform.OpenForReading(part.path);
  file->SeekTo(part.offset);
  return std::async(std::launch::async,
                    [file, part] { return DigestsOf(*file, part.length, part.path).md5Base64; });
}

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// Sends the request; a failure unless Azure answered 201 Created, as it
// does to each of the three operations.
void Expect201(Platform& platform, const TransferRequest& request, const TransferLimits& limits) {
  const TransferAnswer answer = Transfer(platform, request, limits);
  if (answer.status != 201) throw Failure("Azure answered " + AzureRefusal(answer));
}

// How a file of `length` bytes is cut into blocks: the configured block
// length, grown where the file would need more blocks than a blob may have,
// and never over Azure's largest block.
std::uint64_t BlockLength(std::uint64_t length, const UploadSizes& sizes) {
  const std::uint64_t fewest = (length + kAzureBlocks - 1) / kAzureBlocks;
  return std::min(std::max({sizes.partBytes, fewest, std::uint64_t{1}}), kAzureBlockBytes);
}

// Uploads one file of the set as the blob of its name, `where` telling the
// part being sent for a failure's text. Only a request that Azure
// answers with success changes what the blob holds: a failed Put Blob
// leaves the blob as it was, and blocks written but never committed by a
// Put Block List are not part of any blob (Azure discards them after a
// week, or when the blob is next committed). So a failure leaves last
// week's blob of the same name as it was, and nothing here ever deletes a
// blob.
void UploadBlob(Platform& platform, const AzureContainer& container, const std::string& path,
                const TransferLimits& limits, const UploadSizes& sizes, std::string& where) {
  const std::string name = FileName(path);
  const std::uint64_t length = platform.FileLength(path);
  if (length <= std::min(sizes.singleRequestBytes, kAzurePutBlobBytes)) {
    const FileRange whole{path, 0, length};
    Expect201(platform,
              PutPart(BlobUrl(container, name),
                      {"x-ms-blob-type: BlockBlob", "Content-Type: application/octet-stream"},
                      whole, DigestsOf(platform, whole).md5Base64),
              limits);
    return;
  }
  const std::uint64_t blockLength = BlockLength(length, sizes);
  const std::size_t blocks = static_cast<std::size_t>((length + blockLength - 1) / blockLength);
  const auto block = [&](std::size_t i) {
    const std::uint64_t offset = i * blockLength;
    return FileRange{path, offset, std::min(blockLength, length - offset)};
  };
  std::future<std::string> nextMd5 = PartMd5(platform, block(0));
  for (std::size_t i = 0; i < blocks; ++i) {
    where = ", block " + std::to_string(i + 1) + " of " + std::to_string(blocks);
    const std::string md5 = nextMd5.get();
    if (i + 1 < blocks) nextMd5 = PartMd5(platform, block(i + 1));
    Expect201(platform,
              PutPart(BlobUrl(container, name, "comp=block&blockid=" + PercentEncoded(BlockId(i))),
                      {}, block(i), md5),
              limits);
  }
  where = ", its block list";
  TransferRequest commit = AzureRequest("PUT", BlobUrl(container, name, "comp=blocklist"), {});
  commit.body = BlockListBody(blocks);
  commit.headers.push_back("Content-Type: application/xml");
  commit.headers.push_back("Content-MD5: " + DigestsOf(commit.body).md5Base64);
  commit.headers.push_back("x-ms-blob-content-type: application/octet-stream");
  Expect201(platform, commit, limits);
}

// The failure of one file's upload names the file and, among its blocks,
// the one that failed.
void UploadFile(Platform& platform, const AzureContainer& container, const std::string& path,
                const TransferLimits& limits, const UploadSizes& sizes) {
  std::string where;
  try {
    UploadBlob(platform, container, path, limits, sizes, where);
  } catch (const std::exception& failure) {
    throw Failure(FileName(path) + where + ": " + failure.what());
  }
}

}  // namespace

CopyOutcome UploadToAzure(Platform& platform, const SettingsStore& settings,
                          const std::string& zipPath, const TransferLimits& limits,
                          const UploadSizes& sizes) {
  CopyOutcome outcome;
  try {
    const AzureContainer container = ReadAzureSasUrl(settings.Item("AzureSasUrl"));
    const SasExpiry expiry = JudgeSasExpiry(
        container, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    if (expiry.expired) return CopyOutcome::Failed(expiry.text);
    outcome.warning = expiry.text;
    for (const std::string& path : ArchiveSetFiles(platform, zipPath)) {
      UploadFile(platform, container, path, limits, sizes);
    }
  } catch (const std::exception& failure) {
    outcome.failure = failure.what();
  }
  return outcome;
}

}  // namespace backup
