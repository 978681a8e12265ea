#include "distribution/storage/chunked_upload.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "distribution/storage/transfer_queue.h"
#include "platform/failure.h"
#include "platform/text/windows_path.h"

namespace backup {
namespace {

// A file written in parts: the parts' receipts as they come in, and
// whether its commit was taken.
struct PartedFile {
  std::string path;
  std::string name;
  std::uint64_t length = 0;
  std::uint64_t partBytes = 0;
  std::string upload;
  std::vector<std::string> receipts;
  std::atomic<std::size_t> partsLeft = 0;
  std::atomic<bool> committed = false;
};

class PartedUpload {
 public:
  PartedUpload(Platform& platform, ChunkWriter& writer, const TransferLimits& limits, int atOnce)
      : platform_(platform),
        writer_(writer),
        names_(writer.Names()),
        limits_(limits),
        atOnce_(atOnce) {}

  void Send(const std::vector<std::string>& paths) {
    limits_ = limits_.ForStage(FilesBytes(platform_, paths));
    TransferQueue queue(atOnce_);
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
  // Runs one call of the writer; its failure named after the file and the
  // request.
  template <typename Call>
  static auto Named(const std::string& name, const std::string& request, Call&& call) {
    try {
      return call();
    } catch (const std::exception& failure) {
      throw Failure(name + ": " + (request.empty() ? "" : request + ": ") + failure.what());
    }
  }

  void Start(TransferQueue::Next& next, const std::string& path) {
    const std::string name(WindowsFileName(path));
    std::uint64_t length = 0;
    try {
      length = platform_.FileLength(path);
    } catch (const std::exception& failure) {
      throw Failure(name + ": " + failure.what());
    }
    if (length <= writer_.WholeBytes()) {
      Named(name, names_.whole, [&] {
        writer_.WriteWhole(name, FileRange{path, 0, length}, limits_);
      });
      return;
    }
    const auto file = std::make_shared<PartedFile>();
    file->path = path;
    file->name = name;
    file->length = length;
    file->partBytes = std::max<std::uint64_t>(writer_.PartBytes(length), 1);
    const auto count = static_cast<std::size_t>((length + file->partBytes - 1) / file->partBytes);
    file->receipts.resize(count);
    file->partsLeft = count;
    file->upload = Named(name, names_.start, [&] { return writer_.Start(name, count, limits_); });
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(file);
    }
    std::vector<TransferQueue::Work> parts;
    for (std::size_t index = 0; index < count; ++index) {
      parts.push_back(
          [this, file, index](TransferQueue::Next& more) { SendPart(more, file, index); });
    }
    next.Add(std::move(parts));
  }

  // A part, and after the last one the commit, queued ahead of the other
  // files' work.
  void SendPart(TransferQueue::Next& next, const std::shared_ptr<PartedFile>& file,
                std::size_t index) {
    const std::uint64_t offset = index * file->partBytes;
    const FileRange part{file->path, offset, std::min(file->partBytes, file->length - offset)};
    const std::string request = names_.part + " " + std::to_string(index + 1) + " of " +
                                std::to_string(file->receipts.size());
    file->receipts[index] = Named(file->name, request, [&] {
      return writer_.WritePart(file->name, file->upload, index, part, limits_);
    });
    if (--file->partsLeft == 0) {
      next.Add({[this, file](TransferQueue::Next&) { Commit(*file); }});
    }
  }

  void Commit(PartedFile& file) {
    Named(file.name, names_.commit,
          [&] { writer_.Commit(file.name, file.upload, file.receipts, limits_); });
    file.committed = true;
  }

  // Every upload that was opened and not committed, so that no part is left
  // for the service to keep (and charge for). Side by side, as the uploads
  // were, and one attempt each: after a service that stalled, the aborts
  // must not cost the night as much again.
  void AbortOpenUploads() {
    TransferLimits once = limits_;
    once.attempts = 1;
    // Also after the stage's time ran out: each within its own limit.
    once.deadline.reset();
    TransferQueue aborts(atOnce_);
    for (const std::shared_ptr<PartedFile>& file : open_) {
      if (file->committed) continue;
      aborts.Add([this, file, once](TransferQueue::Next&) {
        AttemptIgnoringFailure([&] { writer_.Abort(file->name, file->upload, once); });
      });
    }
    aborts.Run();
  }

  Platform& platform_;
  ChunkWriter& writer_;
  const ChunkWriter::RequestNames names_;
  TransferLimits limits_;  // bounded by the stage's deadline once Send starts
  const int atOnce_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<PartedFile>> open_;
};

}  // namespace

void UploadInParts(Platform& platform, ChunkWriter& writer, const std::vector<std::string>& paths,
                   const TransferLimits& limits, int atOnce) {
  PartedUpload(platform, writer, limits, atOnce).Send(paths);
}

}  // namespace backup
