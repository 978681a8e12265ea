#include "production/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "platform/failure.h"

namespace backup {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;

// The archive's files read one after the other, as one stream.
class SetReader {
 public:
  SetReader(Platform& platform, const WrittenArchive& archive)
      : platform_(platform), archive_(archive) {}

  // Up to `size` bytes; fewer only at the end of the last file.
  std::size_t Read(unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
      if (!current_) {
        if (next_ == archive_.files.size()) break;
        current_ = platform_.OpenForReading(archive_.files[next_++]->TemporaryPath());
      }
      const std::size_t count =
          current_->Read(reinterpret_cast<char*>(buffer) + filled, size - filled);
      if (count == 0) current_.reset();
      filled += count;
    }
    return filled;
  }

 private:
  Platform& platform_;
  const WrittenArchive& archive_;
  std::size_t next_ = 0;
  std::unique_ptr<InputFile> current_;
};

void ExpectBytes(SetReader& reader, const std::vector<unsigned char>& expected,
                 const std::string& what) {
  std::vector<unsigned char> read(expected.size());
  if (reader.Read(read.data(), read.size()) != read.size() || read != expected) {
    throw Failure("the archive read back wrong: " + what + " is not as written");
  }
}

// Inflates exactly `compressedBytes` of the stream and checks what comes out.
void ExpectData(SetReader& reader, const ZipEntry& entry) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) throw Failure("inflate: zlib could not start");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, inflateEnd);
  std::vector<unsigned char> in(kChunkBytes);
  std::vector<unsigned char> out(kChunkBytes);
  std::uint64_t left = entry.compressedBytes;
  std::uint64_t produced = 0;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (left == 0) throw Failure("the archive read back wrong: its compressed data ends early");
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
      if (reader.Read(in.data(), want) != want) {
        throw Failure("the archive read back wrong: its files end early");
      }
      left -= want;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(want);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      throw Failure(std::string("the archive read back wrong: its compressed data is damaged (") +
                    (stream.msg ? stream.msg : "zlib error") + ")");
    }
    const std::size_t count = out.size() - stream.avail_out;
    crc = static_cast<std::uint32_t>(crc32_z(crc, out.data(), count));
    produced += count;
  }
  if (left != 0 || stream.avail_in != 0) {
    throw Failure("the archive read back wrong: its compressed data ends before its size");
  }
  if (produced != entry.uncompressedBytes || crc != entry.crc) {
    throw Failure("the archive read back wrong: its data does not inflate to the source's " +
                  std::string(produced != entry.uncompressedBytes ? "size" : "CRC"));
  }
}

}  // namespace

void ReadBack(Platform& platform, const WrittenArchive& archive) {
  for (std::size_t i = 0; i < archive.files.size(); ++i) {
    const std::string& path = archive.files[i]->TemporaryPath();
    const std::uint64_t length = platform.FileLength(path);
    if (length != archive.lengths[i]) {
      throw Failure("the archive read back wrong: " + path + " is " + std::to_string(length) +
                    " bytes long, not the " + std::to_string(archive.lengths[i]) + " written");
    }
  }
  SetReader reader(platform, archive);
  ExpectBytes(reader, archive.head, "its local header");
  ExpectData(reader, archive.entry);
  ExpectBytes(reader, archive.tail, "its central directory");
  unsigned char extra = 0;
  if (reader.Read(&extra, 1) != 0) {
    throw Failure("the archive read back wrong: there is more in it than was written");
  }
}

}  // namespace backup
