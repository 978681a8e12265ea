#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/object_transfer.h"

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

// Block `index` (from 0) of a blob, as Put Block and Put Block List name it:
// Base64 of "block-" and six digits, so that every id of a blob has the one
// length Azure requires, whatever blocks an earlier, failed upload left.
std::string BlockId(std::size_t index);

// The body of the Put Block List that commits blocks 0 to count - 1 of the
// ones just written, and none left from before.
std::string BlockListBody(std::size_t count);

// What the service said of a request that did not succeed: "403
// AuthenticationFailed: Server failed to authenticate the request." The
// code from "x-ms-error-code" or the error document, the message's first
// line from the document; only the status when it says nothing more.
std::string AzureRefusal(const TransferAnswer& answer);

}  // namespace backup
