/*
 * Checks that ProtectedData gives a secret back only from an intact blob made with the same master
 * key. Each test builds a TempEnv first, because it redirects HOME and XDG_CONFIG_HOME, and the
 * key file has to land below the temporary folder. The tests then look at the key file and the
 * blob bytes directly.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <sys/stat.h>

#include "app/core/security/protected_data.h"
#include "security_test_util.h"

using app::ProtectedData;

namespace {

mode_t modeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 0777;
}

TEST(ProtectedData, KeyFileCreatedPrivateOutsideDataRootAndBlobRoundTrips) {
  sectest::TempEnv env;
  const ProtectedData pd = ProtectedData::currentUser();
  const QByteArray secret = "token-abc-123";
  const auto blob = pd.protect(secret);
  ASSERT_TRUE(blob);
  // The length 4 is needed: without it QByteArray would stop at the first zero byte and compare a
  // single byte.
  EXPECT_TRUE(blob->startsWith(QByteArray("\x01\x00\x00\x00", 4)));
  EXPECT_FALSE(blob->contains(secret));

  const QString keyFile = env.path("config/vorlenta/userkey");
  EXPECT_EQ(ProtectedData::defaultKeyFile(), keyFile);
  EXPECT_EQ(QFileInfo(keyFile).size(), 32);
  EXPECT_EQ(modeOf(keyFile), 0600u);
  EXPECT_EQ(modeOf(env.path("config/vorlenta")), 0700u);
  EXPECT_FALSE(QFileInfo::exists(env.dataRoot() + "/userkey"));

  const auto back = pd.unprotect(*blob);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, secret);
}

TEST(ProtectedData, FallsBackToHomeConfigWithoutXdgConfigHome) {
  sectest::TempEnv env;
  // TempEnv sets this variable, so it has to go before the path below HOME can be reached.
  qunsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(ProtectedData::currentUser().protect("x"));
  EXPECT_TRUE(QFileInfo::exists(env.path("home/.config/vorlenta/userkey")));
}

TEST(ProtectedData, RejectsBlobsThatAreNotThisUsersIntactBlob) {
  sectest::TempEnv env;
  const ProtectedData pd = ProtectedData::currentUser();
  const QByteArray blob = *pd.protect("a secret value");

  env.useConfigHome("other-user");
  const QByteArray foreign = *ProtectedData::currentUser().protect("a secret value");
  // Puts the first folder back, so that the rejections below come from the bytes and not from a
  // changed environment.
  env.useConfigHome("config");

  QByteArray flipped = blob;
  // XOR with 1 changes the byte whatever its value is, so the blob surely differs.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  QByteArray noMark = blob;
  // The mark starts with byte 1, so a 2 breaks it and leaves the rest intact.
  noMark[0] = 2;

  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"another master key", foreign},
      {"truncated", blob.left(blob.size() - 1)},
      {"header only", blob.left(8)},
      {"changed byte", flipped},
      {"no blob mark", noMark},
      {"empty", QByteArray()},
  };
  for (const auto& c : cases) EXPECT_FALSE(pd.unprotect(c.bytes)) << c.name;
}

TEST(ProtectedData, DamagedKeyFileIsReportedAndNeverReplaced) {
  sectest::TempEnv env;
  const QString keyFile = env.path("config/vorlenta/userkey");
  // Five bytes where a good key file has 32.
  sectest::writeAll(keyFile, "short");
  QString error;
  EXPECT_FALSE(ProtectedData::currentUser().protect("x", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(sectest::readAll(keyFile), QByteArray("short"));
}

}  // namespace
