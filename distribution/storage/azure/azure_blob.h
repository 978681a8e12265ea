#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/storage/object_transfer.h"

namespace backup {

// The Blob service version the requests ask for: one that Azure documents
// with Put Blob up to 5,000 MiB and blocks up to 4,000 MiB (2019-12-12 and
// later), and that Azurite answers.
inline constexpr std::string_view kAzureVersion = "2021-08-06";
inline constexpr std::uint64_t kAzurePutBlobBytes = 5000ull << 20;
inline constexpr std::uint64_t kAzureBlockBytes = 4000ull << 20;
inline constexpr std::size_t kAzureBlocks = 50000;

// A request of the Blob service, with the version header.
TransferRequest AzureRequest(std::string method, std::string url, std::vector<std::string> headers);

// The mark that names one upload's blocks: kUploadMarkLength letters and
// digits from the system's source of random numbers, so that two uploads of
// one blob name at once (two computers sharing a container, a run started
// by hand beside the scheduled one) never name a block alike.
inline constexpr std::size_t kUploadMarkLength = 7;
std::string NewUploadMark();

// Block `index` (from 0, below 100,000) of the upload `mark`, as Put Block
// and Put Block List name it: Base64 of the mark and five digits. Every id
// of a blob has the one length Azure requires (the length of the ids of
// earlier versions, "block-" and six digits, too), whatever blocks an
// earlier, failed upload left; a list commits only the blocks of its own
// upload, and Azure discards the other upload's with it, so a blob written
// by two uploads at once is one of them whole, and the other's list fails.
std::string BlockId(std::string_view mark, std::size_t index);

// The body of the Put Block List that commits blocks 0 to count - 1 of the
// upload `mark`, and none left from before or written by another.
std::string BlockListBody(std::string_view mark, std::size_t count);

// What the service said of a request that did not succeed: "403
// AuthenticationFailed: Server failed to authenticate the request." The
// code from "x-ms-error-code" or the error document, the message's first
// line from the document; only the status when it says nothing more.
std::string AzureRefusal(const TransferAnswer& answer);

}  // namespace backup
