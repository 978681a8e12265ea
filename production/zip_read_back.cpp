#include "production/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/failure.h"
#include "production/winzip_aes.h"

namespace backup {
namespace {

// The authentication code's thread reads the data this much at a time.
constexpr std::size_t kAuthenticationPieceBytes = 1024 * 1024;

// The archive's files as one stream, read from any offset of it; each
// reader opens the files it needs itself.
class SetReader {
 public:
  SetReader(Platform& platform, const WrittenArchive& archive)
      : platform_(platform), archive_(archive) {
    std::uint64_t start = 0;
    for (const std::uint64_t length : archive.lengths) {
      starts_.push_back(start);
      start += length;
    }
    end_ = start;
    files_.resize(archive.files.size());
  }

  std::uint64_t End() const { return end_; }

  // Exactly `size` bytes from `offset` on; a file that ends early is a
  // failure.
  void ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
    while (size > 0) {
      const std::size_t file = static_cast<std::size_t>(
          std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1);
      const std::uint64_t inFile = offset - starts_[file];
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, archive_.lengths[file] - inFile));
      InputFile& input = Open(file);
      input.SeekTo(inFile);
      ReadExactly(input, file, buffer, want);
      buffer += want;
      offset += want;
      size -= want;
    }
  }

 private:
  InputFile& Open(std::size_t file) {
    if (!files_[file])
      files_[file] = platform_.OpenForReading(archive_.files[file]->TemporaryPath());
    return *files_[file];
  }
  void ReadExactly(InputFile& input, std::size_t file, unsigned char* buffer, std::size_t size) {
    while (size > 0) {
      const std::size_t count = input.Read(reinterpret_cast<char*>(buffer), size);
      if (count == 0) {
        throw Failure("the archive read back wrong: " + archive_.files[file]->TemporaryPath() +
                      " ends early");
      }
      buffer += count;
      size -= count;
    }
  }

  Platform& platform_;
  const WrittenArchive& archive_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t end_ = 0;
  std::vector<std::unique_ptr<InputFile>> files_;
};

void ExpectBytes(SetReader& reader, std::uint64_t offset,
                 const std::vector<unsigned char>& expected, const std::string& what) {
  std::vector<unsigned char> read(expected.size());
  reader.ReadAt(offset, read.data(), read.size());
  if (read != expected)
    throw Failure("the archive read back wrong: " + what + " is not as written");
}

// Reads the source's bytes at `offset`, up to `size` of them.
std::size_t ReadSource(InputFile& source, std::uint64_t offset, unsigned char* buffer,
                       std::size_t size) {
  source.SeekTo(offset);
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t count = source.Read(reinterpret_cast<char*>(buffer) + filled, size - filled);
    if (count == 0) break;
    filled += count;
  }
  return filled;
}

// One thread's checks of blocks: its own source file, buffers and inflate
// state.
class BlockChecker {
 public:
  // `decryptor`, for an encrypted entry, decrypts each block where it lies
  // in the data.
  BlockChecker(Platform& platform, const WrittenArchive& archive,
               std::optional<WinZipAesPartDecryptor> decryptor)
      : archive_(archive),
        decryptor_(std::move(decryptor)),
        source_(platform.OpenForReading(archive.sourcePath)) {
    if (inflateInit2(&stream_, -15) != Z_OK) throw Failure("inflate: zlib could not start");
  }
  ~BlockChecker() { inflateEnd(&stream_); }
  BlockChecker(const BlockChecker&) = delete;
  BlockChecker& operator=(const BlockChecker&) = delete;

  // Block `index`, its compressed bytes as read back (still encrypted, for
  // an encrypted entry).
  void Check(std::size_t index, std::vector<unsigned char>& compressed) {
    if (decryptor_) {
      decryptor_->DecryptAt(archive_.blocks[index].outputOffset, compressed.data(),
                            compressed.size());
    }
    const bool last = index + 1 == archive_.blocks.size();
    const std::uint64_t total = archive_.entry.uncompressedBytes;
    const std::uint64_t inputOffset = std::uint64_t{index} * kDeflateBlockBytes;
    const std::uint64_t inputBytes =
        std::min<std::uint64_t>(kDeflateBlockBytes, total - std::min(inputOffset, total));
    if (inflateReset(&stream_) != Z_OK) throw Failure("inflate: zlib's inflateReset failed");
    if (inputOffset > 0 && inputOffset <= total) {
      const std::size_t dictionaryBytes =
          static_cast<std::size_t>(std::min<std::uint64_t>(kDeflateDictionaryBytes, inputOffset));
      dictionary_.resize(dictionaryBytes);
      if (ReadSource(*source_, inputOffset - dictionaryBytes, dictionary_.data(),
                     dictionaryBytes) != dictionaryBytes ||
          inflateSetDictionary(&stream_, dictionary_.data(), static_cast<uInt>(dictionaryBytes)) !=
              Z_OK) {
        throw Failure("the archive read back wrong: " + archive_.sourcePath +
                      " changed while it was compressed");
      }
    }
    // Room for one byte more than the block holds, so a block that gives
    // more is seen.
    output_.resize(kDeflateBlockBytes + 1);
    stream_.next_in = compressed.data();
    stream_.avail_in = static_cast<uInt>(compressed.size());
    stream_.next_out = output_.data();
    stream_.avail_out = static_cast<uInt>(output_.size());
    const int status = inflate(&stream_, Z_SYNC_FLUSH);
    const std::size_t produced = output_.size() - stream_.avail_out;
    const bool ended = status == Z_STREAM_END;
    if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
        stream_.avail_in != 0 || ended != last) {
      throw Failure(std::string("the archive read back wrong: its compressed data is damaged") +
                    (stream_.msg ? std::string(" (") + stream_.msg + ")" : std::string()));
    }
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), output_.data(), produced));
    if (produced != inputBytes || crc != archive_.blocks[index].crc) {
      throw Failure("the archive read back wrong: its data does not inflate to the source's");
    }
  }

 private:
  const WrittenArchive& archive_;
  std::optional<WinZipAesPartDecryptor> decryptor_;
  std::unique_ptr<InputFile> source_;
  z_stream stream_{};
  std::vector<unsigned char> dictionary_;
  std::vector<unsigned char> output_;
};

// The blocks read back, in order, waiting for a checker: at most two a
// thread, so memory stays the same for any size.
class BlockQueue {
 public:
  explicit BlockQueue(std::size_t most) : most_(most) {}

  // False when the checks have stopped (a failure).
  bool Put(std::size_t index, std::vector<unsigned char> bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || queue_.size() < most_; });
    if (stopped_) return false;
    queue_.push_back({index, std::move(bytes)});
    changed_.notify_all();
    return true;
  }
  // The next block; none once the queue is closed and empty, or stopped.
  std::optional<std::pair<std::size_t, std::vector<unsigned char>>> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || closed_ || !queue_.empty(); });
    if (stopped_ || queue_.empty()) return std::nullopt;
    auto next = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return next;
  }
  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // Ends the checks at the first failure; the first one's text is kept.
  void Stop(std::string failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    stopped_ = true;
    changed_.notify_all();
  }
  std::optional<std::string> Failed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, std::vector<unsigned char>>> queue_;
  std::size_t most_;
  bool closed_ = false;
  bool stopped_ = false;
  std::optional<std::string> failure_;
};

// The authentication code of an encrypted entry, checked on a thread of its
// own that reads the encrypted data a second time (from the system's cache,
// as a rule): SHA-1 over every byte is the slowest pass of the read-back,
// and so it runs beside the reading and the inflating instead of before
// them. `dataOffset` is where the data begins, after the encryption's
// header; the code follows it.
void CheckCode(SetReader& reader, WinZipAesDecryptor& decryptor, std::uint64_t dataOffset,
               std::uint64_t dataBytes, BlockQueue& queue) {
  std::vector<unsigned char> piece(kAuthenticationPieceBytes);
  std::uint64_t offset = dataOffset;
  const std::uint64_t end = dataOffset + dataBytes;
  while (offset < end) {
    // A failure found elsewhere ends the read-back: its text is the one kept.
    if (queue.Failed()) return;
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - offset));
    reader.ReadAt(offset, piece.data(), size);
    decryptor.Authenticate(piece.data(), size);
    offset += size;
  }
  std::array<unsigned char, 10> code{};
  reader.ReadAt(end, code.data(), code.size());
  if (!decryptor.Authentic(code)) {
    throw Failure("the archive read back wrong: its authentication code does not match");
  }
}

// Reads the data in order on this thread and has `threads` threads decrypt
// (when it is encrypted) and inflate its blocks meanwhile, while one more
// checks its authentication code.
void CheckData(Platform& platform, const WrittenArchive& archive, SetReader& reader,
               unsigned threads) {
  BlockQueue queue(2 * std::size_t{threads});
  std::uint64_t offset = archive.head.size();
  std::optional<WinZipAesDecryptor> decryptor;
  if (archive.password) {
    std::array<unsigned char, 18> header{};
    reader.ReadAt(offset, header.data(), header.size());
    offset += header.size();
    decryptor.emplace(*archive.password, header);
  }
  const std::uint64_t deflatedBytes =
      archive.entry.compressedBytes - (archive.password ? kWinZipAesOverhead : 0);
  const auto work = [&](std::optional<WinZipAesPartDecryptor> partDecryptor) {
    try {
      BlockChecker checker(platform, archive, std::move(partDecryptor));
      while (auto block = queue.Take()) checker.Check(block->first, block->second);
    } catch (const std::exception& failure) {
      queue.Stop(failure.what());
    }
  };
  std::vector<std::thread> workers;
  try {
    for (unsigned i = 0; i < threads; ++i) {
      std::optional<WinZipAesPartDecryptor> partDecryptor;
      if (decryptor) partDecryptor.emplace(decryptor->PartDecryptor());
      workers.emplace_back(work, std::move(partDecryptor));
    }
    if (decryptor) {
      workers.emplace_back([&, dataOffset = offset] {
        try {
          SetReader codeReader(platform, archive);
          CheckCode(codeReader, *decryptor, dataOffset, deflatedBytes, queue);
        } catch (const std::exception& failure) {
          queue.Stop(failure.what());
        }
      });
    }
    const std::vector<DeflatedBlock>& blocks = archive.blocks;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      const std::uint64_t end =
          index + 1 == blocks.size() ? deflatedBytes : blocks[index + 1].outputOffset;
      std::vector<unsigned char> bytes(static_cast<std::size_t>(end - blocks[index].outputOffset));
      reader.ReadAt(offset, bytes.data(), bytes.size());
      offset += bytes.size();
      if (!queue.Put(index, std::move(bytes))) break;
    }
    queue.Close();
  } catch (const std::exception& failure) {
    queue.Stop(failure.what());
  }
  for (std::thread& worker : workers) worker.join();
  if (std::optional<std::string> failure = queue.Failed()) throw Failure(*failure);
}

}  // namespace

void ReadBack(Platform& platform, const WrittenArchive& archive, unsigned threads) {
  for (std::size_t i = 0; i < archive.files.size(); ++i) {
    const std::string& path = archive.files[i]->TemporaryPath();
    const std::uint64_t length = platform.FileLength(path);
    if (length != archive.lengths[i]) {
      throw Failure("the archive read back wrong: " + path + " is " + std::to_string(length) +
                    " bytes long, not the " + std::to_string(archive.lengths[i]) + " written");
    }
  }
  SetReader reader(platform, archive);
  const std::uint64_t dataEnd = archive.head.size() + archive.entry.compressedBytes;
  if (archive.blocks.empty() || dataEnd + archive.tail.size() != reader.End()) {
    throw Failure("the archive read back wrong: its files are not as long as its records say");
  }
  ExpectBytes(reader, 0, archive.head, "its local header");
  ExpectBytes(reader, dataEnd, archive.tail, "its central directory");
  CheckData(platform, archive, reader, threads);
}

}  // namespace backup
