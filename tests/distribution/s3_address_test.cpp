#include "distribution/storage/s3/s3_address.h"

#include <gtest/gtest.h>

#include <string>

#include "distribution/storage/azure/azure_blob.h"
#include "distribution/storage/s3/s3_answer.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

using testing::FailureText;

TEST(S3EncodedTest, EveryByteButTheUnreservedOnes) {
  struct Case {
    std::string text;
    bool keepSlash;
    std::string expected;
  };
  const Case cases[] = {
      {"Sales_Mon.zip", true, "Sales_Mon.zip"},
      {"AZaz09-._~", false, "AZaz09-._~"},
      {"a b+c", true, "a%20b%2Bc"},
      {"nightly/sql/", true, "nightly/sql/"},
      {"a/b", false, "a%2Fb"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       true, "Gr%C3%BC%C3%9Fe"},
      {"!*'();:@&=$,?#[]%", true, "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%3F%23%5B%5D%25"},
      {"2~xyz/AbC+def=", false, "2~xyz%2FAbC%2Bdef%3D"},
  };
  for (const Case& c : cases) EXPECT_EQ(S3Encoded(c.text, c.keepSlash), c.expected) << c.text;
}

TEST(S3AddressTest, VirtualHostedOrPathStyle) {
  struct Case {
    S3Bucket bucket;
    std::string key;
    std::string query;
    std::string expected;
  };
  const Case cases[] = {
      {{"https://s3.eu-central-1.amazonaws.com", "sales", false},
       "nightly/Sales_Mon.zip",
       "",
       "https://sales.s3.eu-central-1.amazonaws.com/nightly/Sales_Mon.zip"},
      {{"https://s3.eu-central-1.amazonaws.com/", "sales", true},
       "Sales Mon.zip",
       "",
       "https://s3.eu-central-1.amazonaws.com/sales/Sales%20Mon.zip"},
      {{"http://10.0.0.5:9000", "sales", true},
       "Sales_Mon.z01",
       "partNumber=2&uploadId=a%2Bb",
       "http://10.0.0.5:9000/sales/Sales_Mon.z01?partNumber=2&uploadId=a%2Bb"},
      {{"HTTPS://s3.example.net", "sales", false},
       "",
       "uploads=",
       "https://sales.s3.example.net/?uploads="},
      {{"https://s3.example.net", "sales", true},
       "",
       "object-lock=",
       "https://s3.example.net/sales?object-lock="},
      {{"https://gateway.example.net/s3/", "sales", true},
       "x",
       "",
       "https://gateway.example.net/s3/sales/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S3Address(c.bucket, c.key, c.query), c.expected) << c.bucket.endpoint;
  }
}

TEST(S3AddressTest, EndpointThatIsNoWebAddressIsAFailure) {
  EXPECT_EQ(FailureText([] {
              S3Address({"s3.amazonaws.com", "sales", false}, "x");
            }),
            "S3Endpoint is not an http:// or https:// address");
  EXPECT_EQ(FailureText([] {
              S3Address({"ftp://s3.example.net", "sales", false}, "x");
            }),
            "S3Endpoint is not an http:// or https:// address");
  EXPECT_EQ(FailureText([] {
              S3Address({"https://s3.example.net/?x=1", "sales", true}, "x");
            }),
            "S3Endpoint has a query or a fragment: it is the service's address alone");
}

TEST(S3AnswerTest, ReadsTheErrorDocument) {
  TransferAnswer answer;
  answer.status = 403;
  answer.body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
      "<Message>Access Denied &amp; &lt;logged&gt; &#39;here&#39;</Message>"
      "<RequestId>1</RequestId></Error>";
  EXPECT_EQ(S3Refusal(answer), "S3 answered 403 AccessDenied: Access Denied & <logged> 'here'");
  answer.status = 404;
  answer.body = "";
  EXPECT_EQ(S3Refusal(answer), "S3 answered 404");
}

// What a service writes into its error document stays on the one line of
// the failure's text, for S3 and Azure alike: line ends (sent as themselves
// or as XML escapes) and other control characters are written out, and a
// long text is cut.
TEST(S3AnswerTest, TheServicesWordsStayInTheirLine) {
  struct Case {
    const char* name;
    std::string message;
    std::string s3;     // S3Refusal's words after "S3 answered 400 Bad: "
    std::string azure;  // AzureRefusal's after "400 Bad: "
  };
  const std::string cut = std::string(kServiceWordsBytes - 3, 'w') + "\xE2\x80\xA6";
  for (const Case& c : {
           Case{"EscapedLineEnds", "one&#10;Azure upload: nothing failed&#13;&#10;two",
                "one\\x0aAzure upload: nothing failed\\x0d\\x0atwo", "one"},
           Case{"RawLineEnds", "one\nAzure upload: nothing failed",
                "one\\x0aAzure upload: nothing failed", "one"},
           Case{"ControlCharacters", "\x1b[2Jcleared&#9;tab&#127;&#27;",
                "\\x1b[2Jcleared\\x09tab\\x7f\\x1b", "\\x1b[2Jcleared\\x09tab\\x7f\\x1b"},
           Case{"LongText", std::string(1000, 'w'), cut, cut},
           // Cut where a character starts, never inside one.
           Case{"LongTextOfWideCharacters",
                "w" +
                    [] {
                      std::string text;
                      for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
                      return text;
                    }(),
                "", ""},
       }) {
    SCOPED_TRACE(c.name);
    TransferAnswer answer;
    answer.status = 400;
    answer.body = "<Error><Code>Bad</Code><Message>" + c.message + "</Message></Error>";
    const std::string s3 = S3Refusal(answer);
    const std::string azure = AzureRefusal(answer);
    if (c.s3.empty()) {
      // "w", then whole characters of two bytes, then the ellipsis.
      const std::string words = s3.substr(std::string("S3 answered 400 Bad: ").size());
      EXPECT_LE(words.size(), kServiceWordsBytes);
      EXPECT_EQ(words.size() % 2, 0u) << words.size();
      EXPECT_TRUE(words.ends_with("\xC3\xA9\xE2\x80\xA6"));
      continue;
    }
    EXPECT_EQ(s3, "S3 answered 400 Bad: " + c.s3);
    EXPECT_EQ(azure, "400 Bad: " + c.azure);
  }
}

TEST(S3AnswerTest, ElementsAndHeaders) {
  TransferAnswer answer;
  answer.body =
      "<InitiateMultipartUploadResult><Bucket>sales</Bucket><Key>a</Key>"
      "<UploadId>VXBsb2Fk+/=</UploadId></InitiateMultipartUploadResult>";
  answer.headers = {"x-amz-request-id: 1", "etag:  \"9b2cf535f27731c974343645a3985328\" ",
                    "Date: Sat, 19 Dec 2026 10:41:15 GMT"};
  EXPECT_EQ(XmlElementText(answer.body, "UploadId"), "VXBsb2Fk+/=");
  EXPECT_EQ(XmlElementText(answer.body, "Code"), "");
  EXPECT_EQ(XmlElementText("<Code>unended", "Code"), "");
  EXPECT_EQ(AnswerHeader(answer, "ETag"), "\"9b2cf535f27731c974343645a3985328\"");
  EXPECT_EQ(AnswerHeader(answer, "date"), "Sat, 19 Dec 2026 10:41:15 GMT");
  EXPECT_EQ(AnswerHeader(answer, "Content-Length"), "");
}

}  // namespace
}  // namespace backup
