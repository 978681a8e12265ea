#pragma once

#include <string>

namespace backup::testing {

// The storage servers that tests/support/storage_servers.sh started for this
// run of the tests (a ctest fixture): on loopback, each on a port it writes
// to a file of the fixture's folder, which the test programs of both
// systems read (the Windows ones under wine, through its drive Z:).

// "http://127.0.0.1:<port>" of the S3-compatible server (moto_server, which
// checks every signature).
std::string S3ServerUrl();
// "http://127.0.0.1:<port>" of tests/servers/fault_server.py.
std::string FaultServerUrl();
// "http://127.0.0.1:<port>" of Azurite's Blob service, and of
// tests/servers/azure_fault_proxy.py in front of it.
std::string AzuriteUrl();
std::string AzureFaultProxyUrl();
// "http://127.0.0.1:<port>" of fault_server.py as a proxy to the S3 server,
// which breaks the parts of objects under "reset-once/", "reset-always/"
// and "stall-always/".
std::string S3ProxyUrl();
// "https://localhost:<port>" of fault_server.py over HTTPS, with a
// certificate that no system trusts.
std::string UntrustedTlsUrl();
// The server's own certificate, and another one of the same name, as CA
// files: "tls.pem" and "other.pem" of the fixture's folder.
std::string TlsCaFile(const std::string& name);

// The fixture's folder, where the servers' ports and the S3 accounts' keys
// ("<account>.keys") are written, as this system names it.
std::string StorageServersFolder();

// A name no other test of this run uses, for a bucket or a path ("t" and
// letters and digits, lower case, as bucket names must be): the servers are
// shared by tests that run side by side.
std::string UniqueName(const std::string& stem);

}  // namespace backup::testing
