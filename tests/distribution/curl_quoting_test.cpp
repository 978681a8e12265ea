#include "distribution/telegram/curl_quoting.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(CurlFormFile, QuotesEveryFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/b/Sales_Mon.zip", "document=@\"/b/Sales_Mon.zip\""},
      {"/b/a;type=text/html", "document=@\"/b/a;type=text/html\""},
      {"/b/a,b.zip", "document=@\"/b/a,b.zip\""},
      {"D:\\b\\x.zip", "document=@\"D:\\\\b\\\\x.zip\""},
      {"/b/say \"hi\".zip", "document=@\"/b/say \\\"hi\\\".zip\""},
  };
  for (const auto& [file, part] : cases) EXPECT_EQ(CurlFormFile("document", file), part);
}

TEST(CurlConfigQuoted, EscapesWhatTheConfigReaderUndoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/bot1:A/sendDocument", "\"https://h/bot1:A/sendDocument\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {"t\tn\nr\rv\v", "\"t\\tn\\nr\\rv\\v\""},
      {"", "\"\""},
  };
  for (const auto& [value, quoted] : cases) EXPECT_EQ(CurlConfigQuoted(value), quoted);
}

}  // namespace
}  // namespace backup
