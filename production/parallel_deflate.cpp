#include "production/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"

namespace backup {
namespace {

constexpr int kLevel = 6;
// Raw deflate with deflate's largest window; zlib's default memory level.
constexpr int kWindowBits = -15;
constexpr int kMemoryLevel = 8;

// One block of the input and, once a thread is done with it, its share of
// the stream. Memory: the block, the dictionary and about as much output
// as input, some 0.55 MiB; a thread's deflate state is some 0.27 MiB more.
struct Block {
  std::vector<unsigned char> input;
  std::vector<unsigned char> dictionary;
  // The last block, empty, ends the stream.
  bool last = false;
  enum class State { kWaiting, kWorking, kDone } state = State::kWaiting;
  std::vector<unsigned char> output;
  std::uint32_t crc = 0;
  std::string error;
};

// One thread's deflate stream, kept and reset from block to block.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw Failure("deflate: zlib could not start a compression (out of memory)");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Fills the block's output and CRC; a zlib error is the block's error.
  void Compress(Block& block) {
    block.crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), block.input.data(), block.input.size()));
    if (deflateReset(&stream_) != Z_OK) return Fail(block, "deflateReset");
    if (!block.dictionary.empty() &&
        deflateSetDictionary(&stream_, block.dictionary.data(),
                             static_cast<uInt>(block.dictionary.size())) != Z_OK) {
      return Fail(block, "deflateSetDictionary");
    }
    // Room for all of it in one go, the flush's marker and the last block's
    // end included; grown only if zlib ever asks for more.
    block.output.resize(deflateBound(&stream_, static_cast<uLong>(block.input.size())) + 16);
    stream_.next_in = block.input.data();
    stream_.avail_in = static_cast<uInt>(block.input.size());
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t produced = 0;
    for (;;) {
      stream_.next_out = block.output.data() + produced;
      stream_.avail_out = static_cast<uInt>(block.output.size() - produced);
      const int status = deflate(&stream_, flush);
      produced = block.output.size() - stream_.avail_out;
      if (status == Z_STREAM_ERROR) return Fail(block, "deflate");
      const bool complete =
          block.last ? status == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0;
      if (complete) break;
      if (stream_.avail_out == 0) block.output.resize(block.output.size() * 2);
    }
    block.output.resize(produced);
  }

 private:
  static void Fail(Block& block, const char* call) {
    block.error = std::string("deflate: zlib's ") + call + " failed";
  }
  z_stream stream_{};
};

// The blocks in flight, in the stream's order, and the threads that
// compress them. The caller appends blocks and takes finished ones from
// the front; destroying the pool stops and joins its threads.
class BlockPool {
 public:
  explicit BlockPool(unsigned threads) {
    // Each thread makes its own deflate state; one that cannot is an error
    // of the blocks it would have taken, found by the caller. A thread that
    // cannot be started ends those started before it.
    try {
      for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~BlockPool() { Stop(); }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Waits until fewer than `most` blocks are in flight; false once the
  // pool is aborted.
  bool WaitForRoom(std::size_t most) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || blocks_.size() < most; });
    return !aborted_;
  }
  void Add(std::unique_ptr<Block> block) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back(std::move(block));
    }
    changed_.notify_all();
  }
  // Waits until the first block is compressed and takes it; none once the
  // pool is aborted.
  std::unique_ptr<Block> TakeFirst() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      return aborted_ || (!blocks_.empty() && blocks_.front()->state == Block::State::kDone);
    });
    if (aborted_) return nullptr;
    std::unique_ptr<Block> first = std::move(blocks_.front());
    blocks_.pop_front();
    changed_.notify_all();
    return first;
  }
  // Ends the waits of WaitForRoom and TakeFirst: the reading or the
  // writing has failed.
  void Abort() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      aborted_ = true;
    }
    changed_.notify_all();
  }

 private:
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Work() {
    std::unique_ptr<Deflater> deflater;
    std::string startError;
    try {
      deflater = std::make_unique<Deflater>();
    } catch (const std::exception& failure) {
      startError = failure.what();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Block* next = nullptr;
      changed_.wait(lock, [&] {
        if (stopping_) return true;
        for (const std::unique_ptr<Block>& block : blocks_) {
          if (block->state == Block::State::kWaiting) {
            next = block.get();
            return true;
          }
        }
        return false;
      });
      if (stopping_) return;
      next->state = Block::State::kWorking;
      lock.unlock();
      if (deflater) {
        deflater->Compress(*next);
      } else {
        next->error = startError;
      }
      lock.lock();
      next->state = Block::State::kDone;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Block>> blocks_;
  bool stopping_ = false;
  bool aborted_ = false;
  std::vector<std::thread> workers_;
};

// Reads up to a whole block; fewer bytes only at the input's end.
std::size_t ReadBlock(InputFile& input, std::vector<unsigned char>& buffer) {
  buffer.resize(kDeflateBlockBytes);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t count =
        input.Read(reinterpret_cast<char*>(buffer.data()) + filled, buffer.size() - filled);
    if (count == 0) break;
    filled += count;
  }
  buffer.resize(filled);
  return filled;
}

}  // namespace

unsigned DeflateThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostDeflateThreads);
}

DeflateTotals DeflateInParallel(InputFile& input, const DeflateSink& sink, unsigned threads) {
  threads = std::clamp(threads, 1u, kMostDeflateThreads);
  const std::size_t mostInFlight = 2 * std::size_t{threads};
  DeflateTotals totals;
  totals.crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  std::uint64_t inputBytes = 0;

  BlockPool pool(threads);
  // The stream is written on a thread of its own, in order, so that the
  // reading of the next blocks never waits for the writing (and the
  // encryption) of the last ones.
  std::string writeFailure;
  std::thread writer([&] {
    try {
      for (;;) {
        std::unique_ptr<Block> block = pool.TakeFirst();
        if (!block) return;
        if (!block->error.empty()) throw Failure(block->error);
        totals.crc = static_cast<std::uint32_t>(
            crc32_combine(totals.crc, block->crc, static_cast<z_off_t>(block->input.size())));
        totals.blocks.push_back({totals.outputBytes, block->crc});
        totals.outputBytes += block->output.size();
        sink(block->output.data(), block->output.size());
        if (block->last) return;
      }
    } catch (const std::exception& failure) {
      writeFailure = failure.what();
      if (writeFailure.empty()) writeFailure = "deflate: the stream could not be written";
      pool.Abort();
    }
  });

  try {
    std::vector<unsigned char> dictionary;
    bool ended = false;
    while (!ended && pool.WaitForRoom(mostInFlight)) {
      auto block = std::make_unique<Block>();
      block->dictionary = dictionary;
      ended = ReadBlock(input, block->input) == 0;
      block->last = ended;
      inputBytes += block->input.size();
      if (!ended) {
        const std::size_t keep = std::min(kDeflateDictionaryBytes, block->input.size());
        dictionary.assign(block->input.end() - static_cast<std::ptrdiff_t>(keep),
                          block->input.end());
      }
      pool.Add(std::move(block));
    }
  } catch (...) {
    pool.Abort();
    writer.join();
    throw;
  }
  writer.join();
  if (!writeFailure.empty()) throw Failure(writeFailure);
  totals.inputBytes = inputBytes;
  return totals;
}

}  // namespace backup
