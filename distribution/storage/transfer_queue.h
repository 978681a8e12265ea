#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace backup {

// The requests of a whole set's upload, kept going several at a time: the
// whole-file requests and the parts of the large files share one queue, so
// that the connections stay busy from the first file to the last, however
// the set is cut. Work is started in the order it waits in the queue; work
// may add work of its own (the parts of a file once its upload is opened,
// the request that completes it once its last part is done) ahead of what
// waits.
//
// The first failure stops it: no work is started after one, the work
// already running ends, and Run throws. Of the failures of work that ran
// side by side, the one earliest in the set's order is told (a file's
// parts come after the file's own first request and before the next
// file), so that the failure names the earliest file and part that failed
// however the requests' answers happened to come in.
class TransferQueue {
 public:
  class Next;
  using Work = std::function<void(Next&)>;

  // What a running work may add: work of its own, ahead of all waiting
  // work, in the order given and in the set's order right after itself.
  class Next {
   public:
    void Add(std::vector<Work> work);

   private:
    friend class TransferQueue;
    Next(TransferQueue& queue, std::vector<std::uint64_t> rank)
        : queue_(queue), rank_(std::move(rank)) {}
    TransferQueue& queue_;
    const std::vector<std::uint64_t> rank_;
  };

  explicit TransferQueue(int atOnce);

  // At the end of the queue.
  void Add(Work work);

  // Runs the queue's work, at most atOnce at a time (this thread one of
  // them), until none is left or one failed; a Failure whose text is that
  // work's failure. A thread that cannot be started leaves its share of the
  // work to the others.
  void Run();

 private:
  void Serve() noexcept;

  // A work's place in the set's order: the work added by Add are 0, 1, 2,
  // ...; those that work {n} adds are {n, 0}, {n, 1}, ..., and so on.
  using Rank = std::vector<std::uint64_t>;
  struct Waiting {
    Rank rank;
    Work work;
  };

  const int atOnce_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> waiting_;
  std::uint64_t added_ = 0;
  int running_ = 0;
  // The failure of the work earliest in the set's order that failed.
  std::optional<std::string> failure_;
  Rank failedRank_;
};

}  // namespace backup
