// The test servers' starts: a server that ends before it is ready is
// started again, and one that never gets ready fails with what it printed.
// The fixtures are servers that fail their first start, or every start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/test_folders.h"
#include "tests/support/test_servers.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

void WriteScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// The Bot API stand-in, but its first `failures` starts end at once (all of
// them when negative), saying so.
fs::path FlakyServer(const fs::path& folder, int failures) {
  const fs::path script = folder / "flaky_server.py";
  WriteScript(script,
              "import os, runpy, sys\n"
              "count = os.path.join(os.path.dirname(__file__), 'starts')\n"
              "starts = len(open(count).read()) if os.path.exists(count) else 0\n"
              "open(count, 'a').write('x')\n"
              "if " +
                  std::to_string(failures) + " < 0 or starts < " + std::to_string(failures) +
                  ":\n"
                  "    sys.exit('start %d: no port for you' % (starts + 1))\n"
                  "server = os.path.join('" BACKUP_TEST_SERVERS_DIR
                  "', 'telegram_server.py')\n"
                  "sys.argv[0] = server\n"
                  "sys.path.insert(0, os.path.dirname(server))\n"
                  "runpy.run_path(server, run_name='__main__')\n");
  return script;
}

TEST(TestServerStart, AServerThatEndsAtOnceIsStartedAgain) {
  TempFolder dir;
  const TestServer server(FlakyServer(dir.Path(), 2).string(), dir.Path() / "server", 0);
  EXPECT_GT(server.port(), 0);
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(ReadFile(dir.Path() / "starts"), "xxx");
}

TEST(TestServerStart, AServerThatNeverStartsFailsWithWhatItPrinted) {
  TempFolder dir;
  try {
    const TestServer server(FlakyServer(dir.Path(), -1).string(), dir.Path() / "server", 0);
    FAIL() << "the server started";
  } catch (const std::runtime_error& failure) {
    const std::string text = failure.what();
    EXPECT_NE(text.find("at each of 3 starts"), std::string::npos) << text;
    EXPECT_NE(text.find("start 1: no port for you"), std::string::npos) << text;
    EXPECT_NE(text.find("start 3: no port for you"), std::string::npos) << text;
  }
  EXPECT_EQ(ReadFile(dir.Path() / "starts"), "xxx");
}

// tests/support/storage_servers.sh with a Python that fails the starts of
// one server: the first one (or all, with `always`) of the script named.
struct StorageStart {
  int status;
  std::string messages;  // the script's standard error
};

StorageStart StartStorageServers(const fs::path& dir, const std::string& failingScript,
                                 bool always) {
  const fs::path python = dir / "python3";
  WriteScript(python,
              "#!/bin/sh\n"
              "case \"$1\" in *" +
                  failingScript +
                  ")\n"
                  "  if " +
                  (always ? "true" : "[ ! -f \"$0.failed\" ]") +
                  "; then\n"
                  "    touch \"$0.failed\"; echo \"no start for you\" >&2; exit 3\n"
                  "  fi;;\n"
                  "esac\n"
                  "exec /usr/bin/python3 \"$@\"\n");
  const fs::path folder = dir / "servers";
  const fs::path messages = dir / "messages";
  const std::string script =
      "/bin/sh " + ShellQuoted(std::string(BACKUP_TEST_SUPPORT_DIR) + "/storage_servers.sh");
  const int status = Shell(script + " start " + ShellQuoted(folder.string()) + " " +
                           ShellQuoted(BACKUP_MOTO_SERVER) + " " + ShellQuoted(python.string()) +
                           " 2>" + ShellQuoted(messages.string()));
  Shell(script + " stop " + ShellQuoted(folder.string()));
  return {status, ReadFile(messages)};
}

TEST(StorageServersStart, AServerThatEndsAtOnceIsStartedAgain) {
  TempFolder dir;
  const StorageStart start = StartStorageServers(dir.Path(), "azure_fault_proxy.py", false);
  EXPECT_EQ(start.status, 0) << start.messages;
  EXPECT_NE(ReadFile(dir.Path() / "servers" / "azure-fault.failed.log").find("no start for you"),
            std::string::npos);
  EXPECT_FALSE(ReadFile(dir.Path() / "servers" / "azure-fault.port").empty());
}

TEST(StorageServersStart, AServerThatNeverStartsEndsTheScriptWithItsLog) {
  TempFolder dir;
  const StorageStart start = StartStorageServers(dir.Path(), "azure_fault_proxy.py", true);
  EXPECT_EQ(start.status, 1);
  EXPECT_EQ(start.messages,
            "storage_servers.sh: the azure-fault server ended before it was ready, at each of 3 "
            "starts; its last log:\nno start for you\n");
}

}  // namespace
}  // namespace backup::testing
