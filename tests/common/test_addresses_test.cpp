// Which server addresses a test run may give the programs: plain http and an extra CA
// only for this computer.
#include "common/test_addresses.h"

#include <gtest/gtest.h>

using namespace vorlenta::net;

TEST(TestAddresses, LoopbackOnlyForPlainHttpAndTestCertificates) {
  struct Case {
    const char* url;
    bool loopback;  // also: a test CA may be trusted
    bool api;       // may be the API address
  } cases[] = {
      {"https://127.0.0.1:8443", true, true},
      {"http://127.0.0.1:8080", true, true},
      {"http://127.255.3.9/api", true, true},
      {"http://localhost:1", true, true},
      {"http://LOCALHOST", true, true},
      {"http://[::1]:9000/", true, true},
      {"  http://127.0.0.1:8080  ", true, true},
      {"https://api.example.com", false, true},
      {"http://api.example.com", false, false},
      {"http://128.0.0.1", false, false},
      {"http://10.0.0.1", false, false},
      {"http://0.0.0.0", false, false},
      {"http://[::2]", false, false},
      {"http://[::ffff:7f00:1]", false, false},
      {"http://localhost.example.com", false, false},
      {"http://127.0.0.1.example.com", false, false},
      {"http://127.0.0.1@evil.example/", false, false},
      {"http://evil.example#@127.0.0.1", false, false},
      {"http://127.0.0.256", false, false},
      {"ftp://127.0.0.1", true, false},
      {"127.0.0.1:8080", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isLoopbackAddress(QString::fromLatin1(c.url)), c.loopback) << c.url;
    EXPECT_EQ(allowsTestCertificates(QString::fromLatin1(c.url)), c.loopback) << c.url;
    EXPECT_EQ(isAllowedApiAddress(QString::fromLatin1(c.url)), c.api) << c.url;
  }
}
