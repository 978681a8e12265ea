#include "distribution/azure_upload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "distribution/azure_blob.h"
#include "distribution/azure_sas.h"
#include "distribution/transfer_queue.h"
#include "platform/failure.h"
#include "production/volume_set.h"

namespace backup {
namespace {

// A Put Blob or Put Block of a part of a file, whose Content-MD5 is
// computed from a read of its own before the request reads the part again
// as its body: a part is never held in memory. A file that changed between
// the two reads is refused by Azure, whose digest then differs.
TransferRequest PutPart(Platform& platform, std::string url, std::vector<std::string> headers,
                        const FileRange& part) {
  headers.push_back("Content-MD5: " + DigestsOf(platform, part).md5Base64);
  TransferRequest request = AzureRequest("PUT", std::move(url), std::move(headers));
  // An empty body needs no file.
  if (part.length > 0) request.file = part;
  return request;
}

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// Makes the request and sends it; a failure that says `where` it was (the
// file, and the block), reading the part for its digest included, unless
// Azure answered 201 Created, as it does to each of the three operations.
void Expect201(Platform& platform, const std::function<TransferRequest()>& request,
               const TransferLimits& limits, const std::string& where) {
  try {
    const TransferAnswer answer = Transfer(platform, request(), limits);
    if (answer.status != 201) throw Failure("Azure answered " + AzureRefusal(answer));
  } catch (const std::exception& failure) {
    throw Failure(where + ": " + failure.what());
  }
}

// How a file of `length` bytes is cut into blocks: the configured block
// length, grown where the file would need more blocks than a blob may have,
// and never over Azure's largest block.
std::uint64_t BlockLength(std::uint64_t length, const UploadSizes& sizes) {
  const std::uint64_t fewest = (length + kAzureBlocks - 1) / kAzureBlocks;
  return std::min(std::max({sizes.partBytes, fewest, std::uint64_t{1}}), kAzureBlockBytes);
}

// A blob written in blocks: how many of them are still to be sent.
struct BlockedBlob {
  std::string path;
  std::string name;
  std::uint64_t length = 0;
  std::uint64_t blockLength = 0;
  std::size_t blocks = 0;
  std::string mark = NewUploadMark();
  std::atomic<std::size_t> blocksLeft = 0;
};

// The set's blobs through one queue of requests, sizes.partsAtOnce at a
// time: a Put Blob for a small file, and for a large one its blocks, then
// the block list that commits them. Only a request that Azure answers
// with success changes what a blob holds: a failed Put Blob leaves the blob
// as it was, and blocks written but never committed by a Put Block List
// are not part of any blob (Azure discards them after a week, or when the
// blob is next committed). So a failure leaves last week's blob of the
// same name as it was, and nothing here ever deletes a blob.
class AzureUpload {
 public:
  AzureUpload(Platform& platform, const AzureContainer& container, const TransferLimits& limits,
              const UploadSizes& sizes)
      : platform_(platform), container_(container), limits_(limits), sizes_(sizes) {}

  void Send(const std::vector<std::string>& paths) {
    limits_ = limits_.ForStage(FilesBytes(platform_, paths));
    TransferQueue queue(sizes_.partsAtOnce);
    for (const std::string& path : paths) {
      queue.Add([this, path](TransferQueue::Next& next) { Start(next, path); });
    }
    queue.Run();
  }

 private:
  void Start(TransferQueue::Next& next, const std::string& path) {
    const std::string name = FileName(path);
    std::uint64_t length = 0;
    try {
      length = platform_.FileLength(path);
    } catch (const std::exception& failure) {
      throw Failure(name + ": " + failure.what());
    }
    if (length <= std::min(sizes_.singleRequestBytes, kAzurePutBlobBytes)) {
      Expect201(
          platform_,
          [&] {
            return PutPart(platform_, BlobUrl(container_, name),
                           {"x-ms-blob-type: BlockBlob", "Content-Type: application/octet-stream"},
                           FileRange{path, 0, length});
          },
          limits_, name);
      return;
    }
    const auto blob = std::make_shared<BlockedBlob>();
    blob->path = path;
    blob->name = name;
    blob->length = length;
    blob->blockLength = BlockLength(length, sizes_);
    blob->blocks = static_cast<std::size_t>((length + blob->blockLength - 1) / blob->blockLength);
    blob->blocksLeft = blob->blocks;
    std::vector<TransferQueue::Work> blocks;
    for (std::size_t i = 0; i < blob->blocks; ++i) {
      blocks.push_back([this, blob, i](TransferQueue::Next& more) { SendBlock(more, blob, i); });
    }
    next.Add(std::move(blocks));
  }

  // A block, and after the last one the block list, queued ahead of the
  // other files' work.
  void SendBlock(TransferQueue::Next& next, const std::shared_ptr<BlockedBlob>& blob,
                 std::size_t i) {
    const std::uint64_t offset = i * blob->blockLength;
    const FileRange block{blob->path, offset, std::min(blob->blockLength, blob->length - offset)};
    Expect201(
        platform_,
        [&] {
          return PutPart(platform_,
                         BlobUrl(container_, blob->name,
                                 "comp=block&blockid=" + PercentEncoded(BlockId(blob->mark, i))),
                         {}, block);
        },
        limits_,
        blob->name + ", block " + std::to_string(i + 1) + " of " + std::to_string(blob->blocks));
    if (--blob->blocksLeft == 0) next.Add({[this, blob](TransferQueue::Next&) { Commit(*blob); }});
  }

  void Commit(const BlockedBlob& blob) {
    TransferRequest commit =
        AzureRequest("PUT", BlobUrl(container_, blob.name, "comp=blocklist"), {});
    commit.body = BlockListBody(blob.mark, blob.blocks);
    commit.headers.push_back("Content-Type: application/xml");
    commit.headers.push_back("Content-MD5: " + DigestsOf(commit.body).md5Base64);
    commit.headers.push_back("x-ms-blob-content-type: application/octet-stream");
    Expect201(
        platform_, [&] { return commit; }, limits_, blob.name + ", its block list");
  }

  Platform& platform_;
  const AzureContainer& container_;
  TransferLimits limits_;  // bounded by the stage's deadline once Send starts
  const UploadSizes sizes_;
};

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
    AzureUpload(platform, container, limits, sizes).Send(ArchiveSetFiles(platform, zipPath));
  } catch (const std::exception& failure) {
    outcome.failure = failure.what();
  }
  return outcome;
}

}  // namespace backup
