#pragma once

#include <chrono>
#include <string>

#include "distribution/http_request.h"
#include "platform/platform.h"

namespace backup::testing {

// The Blob service of Azurite that the test program's ctest fixture started
// (tests/servers/azurite/azurite.sh), shared by the program's tests, each
// in containers of its own, and the fault proxy in front of it
// (tests/servers/azure_fault_proxy.py). The SAS tokens are made here with
// the account key that Azurite documents, as the Azure portal makes them.
class Azurite {
 public:
  // Reads the ports the fixture wrote; a failure when it has not run.
  Azurite();

  // "http://127.0.0.1:<port>/devstoreaccount1/<container>", or the same
  // through the fault proxy.
  std::string ContainerAddress(const std::string& container) const;
  std::string FaultyContainerAddress(const std::string& container) const;

  // A service SAS token for the container ("sv=...&sig=..."), signed with
  // the account's key or, with `wrongKey`, with another one.
  static std::string ContainerSas(const std::string& container, const std::string& permissions,
                                  std::chrono::sys_seconds expiry, bool wrongKey = false);

  // Makes the container; a failure unless Azurite made it.
  void CreateContainer(Platform& platform, const std::string& container) const;
  // Writes a blob as another client would, with Put Blob.
  void PutBlob(Platform& platform, const std::string& container, const std::string& name,
               const std::string& bytes) const;
  // A plain GET of the blob with a read token, as any client would.
  HttpAnswer GetBlob(const std::string& container, const std::string& name) const;

 private:
  int port_ = 0;
  int faultPort_ = 0;
};

// A container name no other test uses: Azure's rules (3 to 63 lower-case
// letters, digits and "-") kept.
std::string UniqueContainerName(const std::string& stem);

}  // namespace backup::testing
