/*
 * Pins down which link addresses may be opened and in what form. A table pairs each typed address
 * with the URL it must become, or with null where it must be refused, and the second test checks
 * the helpers for whole-number hosts and percent-encoding on their own.
 */
#include "app/core/editor/media/link_target.h"

#include <gtest/gtest.h>

using namespace app::editor;

TEST(EditorMediaLinkTarget, AllowListAndSchemelessAddresses) {
  struct Case {
    const char* address;
    const char* expected;  // nullptr: never opened
  };
  const Case cases[] = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"http://example.com", "http://example.com"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"  example.com/path  ", "https://example.com/path"},
      {"someone@example.com", "mailto:someone@example.com"},
      {"1.2.3.4", "https://1.2.3.4"},
      {"12345", "https://www.bing.com/search?q=12345"},
      {"0x1F", "https://www.bing.com/search?q=0x1F"},
      {"HTTPS://Example.com", "https://Example.com"},
      {"javascript:alert(1)", nullptr},
      {"JavaScript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"example.com:8080", nullptr},  // read as the scheme "example.com"
      {"data:text/html,<b>x</b>", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const auto url = linkOpenTarget(QString::fromUtf8(c.address));
    if (!c.expected) {
      EXPECT_FALSE(url) << c.address << " -> " << (url ? url->toString().toStdString() : "");
    } else {
      ASSERT_TRUE(url) << c.address;
      EXPECT_EQ(url->toString().toLower(), QString::fromUtf8(c.expected).toLower()) << c.address;
    }
  }
}

TEST(EditorMediaLinkTarget, SingleIntegerHostAndEncoding) {
  EXPECT_TRUE(isSingleIntegerHost("42"));
  // Decimals count as far as the signed 64-bit range goes: -2^63 is accepted here, and 2^63, one
  // above the maximum, is refused below.
  EXPECT_TRUE(isSingleIntegerHost("-9223372036854775808"));
  EXPECT_FALSE(isSingleIntegerHost("9223372036854775808"));
  EXPECT_TRUE(isSingleIntegerHost("0XfF"));
  EXPECT_FALSE(isSingleIntegerHost("1.2"));
  EXPECT_FALSE(isSingleIntegerHost(""));
  EXPECT_EQ(encodeUriComponent("a b/中!~*'()"), "a%20b%2F%E4%B8%AD!~*'()");
}
