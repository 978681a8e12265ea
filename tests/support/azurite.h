#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "distribution/http_request.h"
#include "platform/platform.h"

namespace backup::testing {

// The Blob service of Azurite that the storage servers' fixture started
// (see storage_servers.h), shared by the tests, each in containers of its
// own, and the fault proxy in front of it. The SAS tokens are made here with
// the account key that Azurite documents, as the Azure portal makes them.
class Azurite {
 public:
  // "http://127.0.0.1:<port>/devstoreaccount1/<container>", or the same
  // through the fault proxy.
  static std::string ContainerAddress(const std::string& container);
  static std::string FaultyContainerAddress(const std::string& container);

  // A service SAS token for the container ("sv=...&sig=..."), signed with
  // the account's key or, with `wrongKey`, with another one.
  static std::string ContainerSas(const std::string& container, const std::string& permissions,
                                  std::chrono::sys_seconds expiry, bool wrongKey = false);

  // Makes the container; a failure unless Azurite made it.
  static void CreateContainer(Platform& platform, const std::string& container);
  // Writes a blob as another client would, with Put Blob.
  static void PutBlob(Platform& platform, const std::string& container, const std::string& name,
                      const std::string& bytes);
  // The names of the container's blobs (committed ones: a block never
  // committed is no blob), as List Blobs gives them.
  static std::vector<std::string> BlobNames(const std::string& container);
  // A plain GET of the blob with a read token, as any client would.
  static HttpAnswer GetBlob(const std::string& container, const std::string& name);
};

// A container name no other test uses, from a test's name: Azure's rules
// (3 to 63 lower-case letters, digits and "-") kept.
std::string UniqueContainerName(const std::string& testName);

}  // namespace backup::testing
