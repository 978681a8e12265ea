#include "production/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/failure.h"

namespace backup {
namespace {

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

// One thread's checks of blocks: its own files, buffers and inflate state.
class BlockChecker {
 public:
  BlockChecker(Platform& platform, const WrittenArchive& archive)
      : archive_(archive),
        reader_(platform, archive),
        source_(platform.OpenForReading(archive.sourcePath)) {
    if (inflateInit2(&stream_, -15) != Z_OK) throw Failure("inflate: zlib could not start");
  }
  ~BlockChecker() { inflateEnd(&stream_); }
  BlockChecker(const BlockChecker&) = delete;
  BlockChecker& operator=(const BlockChecker&) = delete;

  void Check(std::size_t index) {
    const std::vector<DeflatedBlock>& blocks = archive_.blocks;
    const bool last = index + 1 == blocks.size();
    const std::uint64_t compressedEnd =
        last ? archive_.entry.compressedBytes : blocks[index + 1].outputOffset;
    const std::size_t compressedBytes =
        static_cast<std::size_t>(compressedEnd - blocks[index].outputOffset);
    compressed_.resize(compressedBytes);
    reader_.ReadAt(archive_.head.size() + blocks[index].outputOffset, compressed_.data(),
                   compressed_.size());

    const std::uint64_t inputOffset = std::uint64_t{index} * kDeflateBlockBytes;
    const std::uint64_t inputBytes = std::min<std::uint64_t>(
        kDeflateBlockBytes,
        archive_.entry.uncompressedBytes - std::min(inputOffset, archive_.entry.uncompressedBytes));
    if (inflateReset(&stream_) != Z_OK) throw Failure("inflate: zlib's inflateReset failed");
    if (inputOffset > 0 && inputOffset <= archive_.entry.uncompressedBytes) {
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
    stream_.next_in = compressed_.data();
    stream_.avail_in = static_cast<uInt>(compressed_.size());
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
    if (produced != inputBytes || crc != blocks[index].crc) {
      throw Failure("the archive read back wrong: its data does not inflate to the source's");
    }
  }

 private:
  const WrittenArchive& archive_;
  SetReader reader_;
  std::unique_ptr<InputFile> source_;
  z_stream stream_{};
  std::vector<unsigned char> compressed_;
  std::vector<unsigned char> dictionary_;
  std::vector<unsigned char> output_;
};

// Each thread takes the next block not yet taken; the first failure stops
// them all and is the one thrown.
void CheckBlocks(Platform& platform, const WrittenArchive& archive, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::optional<std::string> firstFailure;
  const auto work = [&] {
    try {
      BlockChecker checker(platform, archive);
      for (std::size_t index = next++; index < archive.blocks.size() && !failed; index = next++) {
        checker.Check(index);
      }
    } catch (const std::exception& failure) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!firstFailure) firstFailure = failure.what();
      failed = true;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  if (firstFailure) throw Failure(*firstFailure);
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
  CheckBlocks(platform, archive, threads);
}

}  // namespace backup
