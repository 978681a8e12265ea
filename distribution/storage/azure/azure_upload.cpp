#include "distribution/storage/azure/azure_upload.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "distribution/storage/azure/azure_blob.h"
#include "distribution/storage/azure/azure_sas.h"
#include "distribution/storage/chunked_upload.h"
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

// Sends the request that `make` makes; a Failure unless Azure answered 201
// Created, as it does to each of the three operations. Making it reads the
// part for its digest, whose failure is the request's too.
void Expect201(Platform& platform, const std::function<TransferRequest()>& make,
               const TransferLimits& limits) {
  const TransferAnswer answer = Transfer(platform, make(), limits);
  if (answer.status != 201) throw Failure("Azure answered " + AzureRefusal(answer));
}

// How a file of `length` bytes is cut into blocks: the configured block
// length, grown where the file would need more blocks than a blob may have,
// and never over Azure's largest block.
std::uint64_t BlockLength(std::uint64_t length, const UploadSizes& sizes) {
  const std::uint64_t fewest = (length + kAzureBlocks - 1) / kAzureBlocks;
  return std::min(std::max({sizes.partBytes, fewest, std::uint64_t{1}}), kAzureBlockBytes);
}

// A file as a block blob: a Put Blob for a small file, and for a large one
// its blocks, then the block list that commits them. Only a request that
// Azure answers with success changes what a blob holds: a failed Put Blob
// leaves the blob as it was, and blocks written but never committed by a
// Put Block List are not part of any blob (Azure discards them after a
// week, or when the blob is next committed). So a failure leaves last
// week's blob of the same name as it was, an upload needs no abort, and
// nothing here ever deletes a blob. The blocks of an upload carry its own
// mark, so that a second upload of the same name can only win or lose
// whole.
class AzureWriter final : public ChunkWriter {
 public:
  AzureWriter(Platform& platform, const AzureContainer& container, const UploadSizes& sizes)
      : platform_(platform), container_(container), sizes_(sizes) {}

  RequestNames Names() const override { return {"Put Blob", "", "Put Block", "Put Block List"}; }
  std::uint64_t WholeBytes() const override {
    return std::min(sizes_.singleRequestBytes, kAzurePutBlobBytes);
  }
  std::uint64_t PartBytes(std::uint64_t length) const override {
    return BlockLength(length, sizes_);
  }

  void WriteWhole(const std::string& name, const FileRange& file,
                  const TransferLimits& limits) override {
    Expect201(
        platform_,
        [&] {
          return PutPart(platform_, BlobUrl(container_, name),
                         {"x-ms-blob-type: BlockBlob", "Content-Type: application/octet-stream"},
                         file);
        },
        limits);
  }

  std::string Start(const std::string&, std::size_t, const TransferLimits&) override {
    return NewUploadMark();
  }

  std::string WritePart(const std::string& name, const std::string& mark, std::size_t index,
                        const FileRange& block, const TransferLimits& limits) override {
    Expect201(
        platform_,
        [&] {
          return PutPart(platform_,
                         BlobUrl(container_, name,
                                 "comp=block&blockid=" + PercentEncoded(BlockId(mark, index))),
                         {}, block);
        },
        limits);
    return {};
  }

  void Commit(const std::string& name, const std::string& mark,
              const std::vector<std::string>& blocks, const TransferLimits& limits) override {
    TransferRequest commit = AzureRequest("PUT", BlobUrl(container_, name, "comp=blocklist"), {});
    commit.body = BlockListBody(mark, blocks.size());
    commit.headers.push_back("Content-Type: application/xml");
    commit.headers.push_back("Content-MD5: " + DigestsOf(commit.body).md5Base64);
    commit.headers.push_back("x-ms-blob-content-type: application/octet-stream");
    Expect201(
        platform_, [&] { return commit; }, limits);
  }

  void Abort(const std::string&, const std::string&, const TransferLimits&) override {}

 private:
  Platform& platform_;
  const AzureContainer& container_;
  const UploadSizes sizes_;
};

}  // namespace

CopyOutcome UploadToAzure(Platform& platform, const SettingsStore& settings,
                          const std::string& zipPath, const TransferLimits& limits,
                          const UploadSizes& sizes, const std::function<SystemSeconds()>& now) {
  CopyOutcome outcome;
  try {
    const AzureContainer container = ReadAzureSasUrl(settings.Item("AzureSasUrl"));
    const SasExpiry expiry = JudgeSasExpiry(container, now());
    if (expiry.expired) return CopyOutcome::Failed(expiry.text);
    outcome.warning = expiry.text;
    AzureWriter writer(platform, container, sizes);
    UploadInParts(platform, writer, ArchiveSetFiles(platform, zipPath), limits, sizes.partsAtOnce);
  } catch (const std::exception& failure) {
    outcome.failure = failure.what();
  }
  return outcome;
}

}  // namespace backup
