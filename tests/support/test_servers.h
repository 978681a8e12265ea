#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace backup::testing {

// Test tooling around the shell: the servers of tests/servers, openssl, zip.

// Quotes a text for the POSIX shell.
std::string ShellQuoted(const std::string& text);
// Runs a shell command line, its output discarded, and gives its exit status.
int Shell(const std::string& commandLine);
// Reads a whole file; empty when it is not there.
std::string ReadFile(const std::filesystem::path& path);
// A program's output as lines, each without its LF or CR LF.
std::vector<std::string> OutputLines(const std::string& output);

// A private key and a self-signed certificate for a host name, made with the
// openssl program in `folder`; a certificate for "localhost" also names
// 127.0.0.1.
struct TestCertificate {
  std::filesystem::path key;
  std::filesystem::path certificate;
};
TestCertificate MakeCertificate(const std::filesystem::path& folder, const std::string& hostName);

// A server script of tests/servers, run by Debian's own python3 in the
// background for the life of the object, listening on loopback at `port`
// (0: a free one). What it receives it keeps in its spool folder, record n
// as "<n>.json" (written last, once the rest of it is there) beside other
// "<n>.*" files. It ends by itself once the test's own time is up, so a
// test that crashed leaves nothing running for long. A server that ends
// before it names its port is started again, three starts in all; the
// failure of the last names what each start printed. A record is complete
// before the server answers the request: once the client has its answer,
// or has ended, the record is there.
class TestServer {
 public:
  TestServer(const std::string& script, const std::filesystem::path& folder, int port,
             const std::vector<std::string>& arguments = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& spool() const { return spool_; }
  // How many records the server has kept so far.
  int RecordCount() const;
  // Record `number` (from 1): the file "<number><extension>" of the spool.
  std::string Record(int number, const std::string& extension) const;
  // Whether the server still runs: a server that stalls a request until
  // it ends shows that the client gave up by itself.
  bool Running() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path spool_;
  std::string pid_;
  int port_ = 0;
};

// tests/servers/smtp_server.py: implicit TLS with the certificate, taking
// mail from the one account given. Record n is message n: ".eml" holds its
// data, ".json" its envelope.
class SmtpTestServer : public TestServer {
 public:
  SmtpTestServer(const std::filesystem::path& folder, const TestCertificate& certificate,
                 const std::string& user, const std::string& password, int port = 0,
                 const std::string& mode = "normal");

  // "smtps://localhost:<port>"
  std::string Url() const;
  int MessageCount() const { return RecordCount(); }
  std::string Message(int number) const { return Record(number, ".eml"); }
  std::string Envelope(int number) const { return Record(number, ".json"); }
};

}  // namespace backup::testing
