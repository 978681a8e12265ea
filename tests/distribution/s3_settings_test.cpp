#include "distribution/storage/s3/s3_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_folders.h"

namespace backup {
namespace {

using testing::FailureText;

TEST(S3EndpointTest, ReadsTheSchemeHostAndPath) {
  struct Case {
    std::string endpoint;
    std::string scheme, authority, path;
  };
  const Case cases[] = {
      {"https://s3.eu-central-1.amazonaws.com", "https", "s3.eu-central-1.amazonaws.com", ""},
      {"https://s3.example.com/", "https", "s3.example.com", ""},
      {"https://s3.example.com//", "https", "s3.example.com", ""},
      {"HTTP://minio.local:9000", "http", "minio.local:9000", ""},
      {"https://[::1]:9000/", "https", "[::1]:9000", ""},
      {"https://[::1]", "https", "[::1]", ""},
      {"https://gateway.example.net/s3/", "https", "gateway.example.net", "/s3"},
  };
  for (const Case& c : cases) {
    const S3Endpoint read = ReadS3Endpoint(c.endpoint);
    EXPECT_EQ(read.scheme, c.scheme) << c.endpoint;
    EXPECT_EQ(read.authority, c.authority) << c.endpoint;
    EXPECT_EQ(read.path, c.path) << c.endpoint;
  }
}

TEST(S3EndpointTest, RefusesWhatNoRequestCanBeSentTo) {
  const std::string noWebAddress = "S3Endpoint is not an http:// or https:// address";
  const std::string noHost = "S3Endpoint names no host (and port) that a request can be sent to";
  const std::string query =
      "S3Endpoint has a query or a fragment: it is the service's address alone";
  const std::pair<std::string, std::string> cases[] = {
      {"", noWebAddress},
      {"s3.example.com", noWebAddress},
      {"ftp://s3.example.com", noWebAddress},
      {"https://", noHost},
      {"https:///bucket", noHost},
      {"https://me@s3.example.com", noHost},
      {"https://s3.example.com:", noHost},
      {"https://s3.example.com:0", noHost},
      {"https://s3.example.com:65536", noHost},
      {"https://s3.example.com:9x", noHost},
      {"https://s3.example.com?x=1", query},
      {"https://s3.example.com/#x", query},
  };
  for (const auto& [endpoint, failure] : cases) {
    const std::string& given = endpoint;
    EXPECT_EQ(FailureText([&] { ReadS3Endpoint(given); }), failure) << endpoint;
  }
  EXPECT_EQ(FailureText([] { ReadS3Endpoint("https://s3.example.com:65535"); }), "<no failure>");
}

TEST(S3LockDaysTest, WholeDaysFromOneToAHundredYears) {
  const std::pair<std::string, int> read[] = {
      {"", 0}, {"1", 1}, {"30", 30}, {"007", 7}, {"00007", 7}, {"36500", 36500}, {"036500", 36500},
  };
  for (const auto& [text, days] : read) EXPECT_EQ(ReadS3LockDays(text), days) << text;
  const std::pair<std::string, std::string> refused[] = {
      {"0", "S3LockDays is not a number of days from 1 to 36500"},
      {"000", "S3LockDays is not a number of days from 1 to 36500"},
      {"36501", "S3LockDays is not a number of days from 1 to 36500"},
      {"7.5", "S3LockDays is not a whole number of days: 7.5"},
      {"-7", "S3LockDays is not a whole number of days: -7"},
      {" 7", "S3LockDays is not a whole number of days:  7"},
      {"99999999999999999999", "S3LockDays is not a whole number of days: 99999999999999999999"},
  };
  for (const auto& [text, failure] : refused) {
    const std::string& given = text;
    EXPECT_EQ(FailureText([&] { ReadS3LockDays(given); }), failure) << text;
  }
}

}  // namespace
}  // namespace backup
