#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"

namespace backup {

// One block of a stream that DeflateInParallel made: where its output
// begins in the stream and the CRC-32 of its input. Block i's input is the
// source's bytes from i × kDeflateBlockBytes on, a whole block but for the
// last two: the rest of the source, then nothing (the stream's end).
struct DeflatedBlock {
  std::uint64_t outputOffset = 0;
  std::uint32_t crc = 0;
};

// What DeflateInParallel read and wrote.
struct DeflateTotals {
  std::uint64_t inputBytes = 0;
  std::uint64_t outputBytes = 0;
  // The CRC-32 of all the input, as ZIP records it.
  std::uint32_t crc = 0;
  // Every block, in order: 16 bytes a block of 256 KiB, so 64 KiB a GiB of
  // source, which lets the stream be checked block by block on every core.
  std::vector<DeflatedBlock> blocks;
};

// Where the compressed stream goes, in order, a piece at a time. It may
// change the bytes in place (an encryption does) before it keeps them.
using DeflateSink = std::function<void(unsigned char* data, std::size_t size)>;

// The input is cut into blocks of this size; each is compressed on its own,
// primed with the last kDeflateDictionaryBytes of the input before it
// (deflate's window: what a block may refer back to).
inline constexpr std::size_t kDeflateBlockBytes = 256 * 1024;
inline constexpr std::size_t kDeflateDictionaryBytes = 32 * 1024;

// The most compression threads DeflateInParallel starts, however many cores
// the machine has: with two blocks in flight a thread this keeps the
// compression's memory near 40 MiB (see the .cpp).
inline constexpr unsigned kMostDeflateThreads = 32;

// The threads a compression of this machine uses: its cores, at least one,
// at most kMostDeflateThreads.
unsigned DeflateThreads();

// Reads `input` to its end and gives `sink` one raw deflate stream of it (no
// zlib or gzip wrapper: what a ZIP entry holds), at level 6. The blocks are
// compressed by `threads` threads at once, each primed with the last 32 KiB
// of the block before it and ended on a byte boundary with a sync flush, so
// their outputs joined are one stream that compresses about as well as one
// made on one thread; the CRC-32 is combined from theirs. At most two blocks
// a thread are in flight, so memory stays the same for any size of input.
// `sink` is called on a thread of its own, one call at a time. A failing
// read or sink, or a compression error, throws Failure; every thread has
// ended when this returns or throws.
DeflateTotals DeflateInParallel(InputFile& input, const DeflateSink& sink, unsigned threads);

}  // namespace backup
