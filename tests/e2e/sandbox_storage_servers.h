#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/test_servers.h"

namespace backup::testing {

// The storage servers of this test alone: the fixture's script, run in the
// test's namespaces, into the folder the support code reads their ports from.
class SandboxStorageServers {
 public:
  // A start that fails says why: the script's message, with the log of the
  // server that did not start.
  SandboxStorageServers() {
    const std::filesystem::path folder = BACKUP_STORAGE_SERVERS_DIR;
    std::filesystem::create_directories(folder);
    const std::filesystem::path messages = folder / "start.err";
    const int status = Shell(
        "/bin/sh " + ShellQuoted(std::string(BACKUP_TEST_SUPPORT_DIR) + "/storage_servers.sh") +
        " start " + ShellQuoted(folder.string()) + " " + ShellQuoted(BACKUP_MOTO_SERVER) +
        " /usr/bin/python3 2>" + ShellQuoted(messages.string()));
    if (status != 0) {
      throw std::runtime_error("the storage servers did not start (status " +
                               std::to_string(status) + "):\n" + ReadFile(messages));
    }
  }
  ~SandboxStorageServers() {
    Shell("/bin/sh " + ShellQuoted(std::string(BACKUP_TEST_SUPPORT_DIR) + "/storage_servers.sh") +
          " stop " + ShellQuoted(BACKUP_STORAGE_SERVERS_DIR));
  }
  SandboxStorageServers(const SandboxStorageServers&) = delete;
  SandboxStorageServers& operator=(const SandboxStorageServers&) = delete;
};

}  // namespace backup::testing
