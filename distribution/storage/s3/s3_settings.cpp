#include "distribution/storage/s3/s3_settings.h"

#include <exception>

#include "platform/failure.h"
#include "platform/text/ascii.h"
#include "platform/text/web_address.h"

namespace backup {
namespace {

constexpr int kMostLockDays = 36500;  // a hundred years

// host[:port] that a request can be sent to: a host without a user's name
// or blanks, a port from 1 to 65535. A colon inside [...] belongs to an IPv6
// address, not before a port.
bool IsHostAndPort(std::string_view authority) {
  std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) != std::string_view::npos) {
    colon = std::string_view::npos;
  }
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host.find_first_of("@ \t") != std::string_view::npos) return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = authority.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  long number = 0;
  for (const char c : port) {
    if (!IsAsciiDigit(c)) return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 65535;
}

}  // namespace

S3Endpoint ReadS3Endpoint(std::string_view endpoint) {
  S3Endpoint read;
  read.scheme = WebScheme(endpoint);
  if (read.scheme.empty()) throw Failure("S3Endpoint is not an http:// or https:// address");
  const std::size_t hostStart = read.scheme.size() + 3;
  std::size_t hostEnd = endpoint.find_first_of("/?#", hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = endpoint.size();
  read.authority = std::string(endpoint.substr(hostStart, hostEnd - hostStart));
  if (!IsHostAndPort(read.authority)) {
    throw Failure("S3Endpoint names no host (and port) that a request can be sent to");
  }
  read.path = std::string(endpoint.substr(hostEnd));
  while (!read.path.empty() && read.path.back() == '/') read.path.pop_back();
  if (read.path.find_first_of("?#") != std::string::npos) {
    throw Failure("S3Endpoint has a query or a fragment: it is the service's address alone");
  }
  return read;
}

int ReadS3LockDays(std::string_view text) {
  if (text.empty()) return 0;
  long days = 0;
  for (const char c : text) {
    if (!IsAsciiDigit(c) || days > kMostLockDays) {
      throw Failure("S3LockDays is not a whole number of days: " + std::string(text));
    }
    days = days * 10 + (c - '0');
  }
  if (days == 0 || days > kMostLockDays) {
    throw Failure("S3LockDays is not a number of days from 1 to 36500");
  }
  return static_cast<int>(days);
}

Findings JudgeS3Settings(const SettingsStore& settings) {
  Findings findings;
  const std::string& endpoint = settings.Item("S3Endpoint");
  if (!endpoint.empty()) {
    try {
      if (!ReadS3Endpoint(endpoint).secure()) {
        findings.push_back(Warning(
            "S3Endpoint",
            "is http://, so the archives travel to the service unencrypted, readable by anyone "
            "on the way (the secret key itself is not sent); use https:// unless the service is "
            "on the local network"));
      }
    } catch (const std::exception&) {
      findings.push_back(Problem(
          "S3Endpoint", Quoted(endpoint) +
                            " is not http(s)://host or http(s)://host:port, a path after it at "
                            "most: the S3 upload would fail; write the service's address, "
                            "without a query, such as https://s3.eu-central-1.amazonaws.com (the "
                            "bucket is S3Bucket)"));
    }
  }
  if (settings.Item("S3Prefix").starts_with('/')) {
    findings.push_back(Warning(
        "S3Prefix",
        "begins with /, so the objects' names would too, which S3 shows as a folder without a "
        "name; write the prefix without the leading /, such as backup/sql/"));
  }
  // Empty, as an example file writes it, is no lock.
  try {
    ReadS3LockDays(settings.Item("S3LockDays"));
  } catch (const std::exception&) {
    findings.push_back(Problem(
        "S3LockDays", Quoted(settings.Item("S3LockDays")) +
                          " is not a whole number of days from 1 to 36500: the S3 upload would "
                          "fail; write the days each copy stays locked, such as 30, or delete "
                          "the line for no lock"));
  }
  return findings;
}

}  // namespace backup
