#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "distribution/storage/object_transfer.h"
#include "platform/platform.h"

namespace backup {

// What one storage service does to write a file of the night's set: whole,
// or in parts that an upload opened for them gathers and a commit makes the
// file's object, or abandons. Each call makes its requests and returns when
// the service took them; a failure is a Failure saying what the service
// answered, or why it got no answer, without naming the file or the request:
// the driver adds those.
class ChunkWriter {
 public:
  virtual ~ChunkWriter() = default;

  // The service's names of its requests, as a failure names them
  // ("UploadPart", "Put Block").
  struct RequestNames {
    std::string whole;
    std::string start;  // empty: opening an upload makes no request
    std::string part;
    std::string commit;
  };
  virtual RequestNames Names() const = 0;

  // The longest file written whole.
  virtual std::uint64_t WholeBytes() const = 0;
  // The length of the parts of a file of `length` bytes; the last is shorter
  // where the file ends.
  virtual std::uint64_t PartBytes(std::uint64_t length) const = 0;

  virtual void WriteWhole(const std::string& name, const FileRange& file,
                          const TransferLimits& limits) = 0;
  // Opens the upload of `name` in `parts` parts; what the other calls know
  // the upload by.
  virtual std::string Start(const std::string& name, std::size_t parts,
                            const TransferLimits& limits) = 0;
  // Part `index` (from 0); what the commit needs of it.
  virtual std::string WritePart(const std::string& name, const std::string& upload,
                                std::size_t index, const FileRange& part,
                                const TransferLimits& limits) = 0;
  // `receipts` are the parts' answers, in the parts' order.
  virtual void Commit(const std::string& name, const std::string& upload,
                      const std::vector<std::string>& receipts, const TransferLimits& limits) = 0;
  // Abandons an upload that was opened and not committed; its failure is
  // ignored.
  virtual void Abort(const std::string& name, const std::string& upload,
                     const TransferLimits& limits) = 0;
};

// Writes every file of `paths` through `writer`, in one queue of requests
// sizes.partsAtOnce at a time: a file up to writer.WholeBytes() in one
// request, a longer one by an upload of its own, its parts, then its
// commit, queued ahead of the other files' work. The whole set is bounded
// by the stage's limit for its bytes. The first failure ends the set, and
// is a Failure "<file>: <request>: <why>" ("Sales_Mon.z02: UploadPart 1 of
// 5: ..."), the earliest of the set's order among those that ran side by
// side; every upload then opened and not committed is aborted, side by
// side, one attempt each.
void UploadInParts(Platform& platform, ChunkWriter& writer, const std::vector<std::string>& paths,
                   const TransferLimits& limits, int atOnce);

}  // namespace backup
