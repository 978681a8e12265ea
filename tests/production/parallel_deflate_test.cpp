#include "production/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

// Reads a text in pieces of at most `piece` bytes, as a file may give them;
// fails when asked past `failAt` bytes.
class TextInput final : public InputFile {
 public:
  TextInput(std::string text, std::size_t piece, std::size_t failAt = SIZE_MAX)
      : text_(std::move(text)), piece_(piece), failAt_(failAt) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    if (offset_ >= failAt_) throw Failure("Read D:\\Backup\\Sales.bak: The device is not ready.");
    const std::size_t count = text_.copy(buffer, std::min(size, piece_), offset_);
    offset_ += count;
    return count;
  }
  void SeekTo(std::uint64_t offset) override { offset_ = static_cast<std::size_t>(offset); }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t failAt_;
  std::size_t offset_ = 0;
};

// Text like a dump's: lines that repeat with small changes, so blocks refer
// back across their borders, and bytes that do not repeat between them.
std::string DumpLike(std::size_t size) {
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    text +=
        "INSERT INTO [dbo].[Orders] VALUES (" + std::to_string(state % 100000) + ", 'Sales');\n";
  }
  text.resize(size);
  return text;
}

std::string Inflated(const std::vector<unsigned char>& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  std::vector<unsigned char> buffer(64 * 1024);
  z.next_in = const_cast<unsigned char*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  inflateEnd(&z);
  return out;
}

struct DeflateCase {
  std::string name;
  std::size_t bytes;
};

class DeflateInParallelTest : public ::testing::TestWithParam<DeflateCase> {};

// Whatever the size, the stream is one that inflates to the input, the CRC
// and the counts are the whole input's, and the threads change nothing of it.
TEST_P(DeflateInParallelTest, StreamInflatesToTheInputOnAnyNumberOfThreads) {
  const std::string text = DumpLike(GetParam().bytes);
  std::vector<unsigned char> first;
  for (const unsigned threads : {1u, 3u, 8u}) {
    TextInput input(text, 100'000);
    std::vector<unsigned char> stream;
    const DeflateTotals totals = DeflateInParallel(
        input,
        [&](unsigned char* data, std::size_t size) {
          stream.insert(stream.end(), data, data + size);
        },
        threads);
    EXPECT_EQ(Inflated(stream), text) << threads;
    EXPECT_EQ(totals.inputBytes, text.size());
    EXPECT_EQ(totals.outputBytes, stream.size());
    EXPECT_EQ(totals.crc, crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                static_cast<uInt>(text.size())));
    if (first.empty()) first = stream;
    EXPECT_EQ(stream, first) << threads << " threads made another stream";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeflateInParallelTest,
                         ::testing::Values(DeflateCase{"Empty", 0}, DeflateCase{"OneByte", 1},
                                           DeflateCase{"ExactlyOneBlock", kDeflateBlockBytes},
                                           DeflateCase{"OneBlockAndOneByte",
                                                       kDeflateBlockBytes + 1},
                                           // More blocks than three threads keep in flight.
                                           DeflateCase{"ManyBlocks", 9 * kDeflateBlockBytes + 777}),
                         testing::CaseName());

// Primed blocks lose next to nothing against one stream of the whole.
TEST(DeflateInParallel, CompressesAboutAsWellAsOneStream) {
  const std::string text = DumpLike(4 * 1024 * 1024);
  TextInput input(text, text.size());
  std::uint64_t parallel = 0;
  DeflateInParallel(
      input, [&](unsigned char*, std::size_t size) { parallel += size; }, 4);
  uLongf single = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> out(single);
  ASSERT_EQ(compress2(out.data(), &single, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 6),
            Z_OK);
  EXPECT_LT(static_cast<double>(parallel), 1.01 * static_cast<double>(single));
}

TEST(DeflateInParallel, FailuresOfTheInputAndTheSinkEndItWithTheirText) {
  const std::string text = DumpLike(3 * kDeflateBlockBytes);
  TextInput failingInput(text, 4096, kDeflateBlockBytes + 10);
  EXPECT_EQ(testing::FailureText([&] {
              DeflateInParallel(
                  failingInput, [](unsigned char*, std::size_t) {}, 4);
            }),
            "Read D:\\Backup\\Sales.bak: The device is not ready.");
  TextInput input(text, 4096);
  EXPECT_EQ(
      testing::FailureText([&] {
        DeflateInParallel(
            input,
            [](unsigned char*, std::size_t) {
              throw Failure("Write D:\\Backup\\x.tmp: There is not enough space on the disk.");
            },
            4);
      }),
      "Write D:\\Backup\\x.tmp: There is not enough space on the disk.");
}

}  // namespace
}  // namespace backup
