// Times WinZip AES encryption of one entry in-process, and its two parts
// alone: the AES key stream and the HMAC-SHA1 code.
//
//   bench_winzip_aes [MiB, 512] [runs, 5]
//
// Prints one line for each way, the median of the runs in MB/s (10^6 bytes a
// second):
// - entry, streamed: the MiB encrypted in 1 MiB pieces, each piece new memory
//   (one buffer of that size, as data that comes from elsewhere);
// - entry, in cache: the same amount through one 1 MiB buffer, as data that
//   was just compressed there;
// - AES key stream, HMAC-SHA1: the parts alone, in cache.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

#include "platform/archive_cipher.h"
#include "production/winzip_aes.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPiece = kMiB;

double MedianMegabytesPerSecond(std::size_t bytes, int runs, const std::function<void()>& work) {
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rates.push_back(static_cast<double>(bytes) / seconds.count() / 1e6);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (mebibytes == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: bench_winzip_aes [MiB] [runs]\n");
    return 2;
  }
  const std::size_t total = mebibytes * kMiB;
  try {
    std::vector<unsigned char> large(total);
    for (std::size_t i = 0; i < total; ++i) large[i] = static_cast<unsigned char>(i * 7 % 251);
    std::vector<unsigned char> piece(large.begin(), large.begin() + kPiece);

    const double streamed = MedianMegabytesPerSecond(total, runs, [&] {
      backup::WinZipAesEncryptor encryptor("bench password");
      for (std::size_t at = 0; at < total; at += kPiece) encryptor.Encrypt(&large[at], kPiece);
      encryptor.Finish();
    });
    const double inCache = MedianMegabytesPerSecond(total, runs, [&] {
      backup::WinZipAesEncryptor encryptor("bench password");
      for (std::size_t at = 0; at < total; at += kPiece) encryptor.Encrypt(piece.data(), kPiece);
      encryptor.Finish();
    });
    const std::array<unsigned char, 32> key{};
    const double keyStream = MedianMegabytesPerSecond(total, runs, [&] {
      backup::Aes256BlockCipher aes(key);
      // The key stream's own batch size: 4096 blocks.
      constexpr std::size_t kBatch = 4096 * 16;
      for (std::size_t at = 0; at < total; at += kBatch) {
        aes.EncryptBlocks(piece.data(), piece.data(), kBatch / 16);
      }
    });
    const double hmac = MedianMegabytesPerSecond(total, runs, [&] {
      backup::HmacSha1 code(key);
      for (std::size_t at = 0; at < total; at += kPiece) code.Add(piece.data(), kPiece);
      code.Finish();
    });
    std::printf("entry, streamed: %.0f MB/s\n", streamed);
    std::printf("entry, in cache: %.0f MB/s\n", inCache);
    std::printf("AES key stream:  %.0f MB/s\n", keyStream);
    std::printf("HMAC-SHA1:       %.0f MB/s\n", hmac);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_winzip_aes: %s\n", failure.what());
    return 3;
  }
}
