// Data root resolution and scope folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/core/foundation/app_paths.h"
#include "common/data_root.h"
#include "foundation_test_util.h"
#include "support/file_modes.h"

using app::AppPaths;
using ftest::ScopedEnv;

// Checks how the data root follows from the environment and which folder below it belongs to the
// current account scope. The first test hands the rule its values directly; the others set real
// environment variables and ask AppPaths. Its synchronous calls create the folder they answer,
// while the others only name it. The account scope is shared by the whole process, so the fixture
// puts it back to guest around each test.
TEST(DataRoot, SharedFolderRule) {
  struct Case {
    const char* name;
    vorlenta::DataRootEnv env;
    QString expected;
  };
  // The values stand in the order LOCALAPPDATA, XDG_DATA_HOME, HOME. A relative XDG path is passed
  // over, as it would change with the working directory.
  const Case cases[] = {
      {"LOCALAPPDATA wins", {"/la", "/xdg", "/home/u"}, "/la/vorlenta"},
      {"blank LOCALAPPDATA ignored", {"  ", "/xdg", "/home/u"}, "/xdg/vorlenta"},
      {"XDG_DATA_HOME", {"", "/xdg/data", "/home/u"}, "/xdg/data/vorlenta"},
      {"relative XDG_DATA_HOME ignored", {"", "rel/data", "/home/u"}, "/home/u/.local/share/vorlenta"},
      {"HOME default", {"", "", "/home/u"}, "/home/u/.local/share/vorlenta"},
      {"nothing at all", {"", "", ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vorlenta::localDataFolderFor(c.env), c.expected) << c.name;
}

class AppPathsEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    AppPaths::setAccountScope(std::nullopt);
  }
  // Runs after a failed test too, so a scope set there cannot leak into the next one.
  void TearDown() override { AppPaths::setAccountScope(std::nullopt); }
  QString path(const QString& rel) const { return QDir(tmp_.path()).filePath(rel); }

  QTemporaryDir tmp_;
};

TEST_F(AppPathsEnv, RootTable) {
  struct Case {
    const char* name;
    QByteArray override_;  // null: unset
    QByteArray localAppData;
    QByteArray xdg;
    QString expected;  // relative to the temp folder; empty: none
  };
  const QByteArray t = tmp_.path().toUtf8();
  // The override is trimmed and taken as the root itself, while the other sources get "vorlenta"
  // added below them: "over" against "la/vorlenta".
  const Case cases[] = {
      {"override", t + "/over", t + "/la", t + "/xdg", "over"},
      {"override padded with blanks", "  " + t + "/over \t", t + "/la", t + "/xdg", "over"},
      {"blank override ignored", "   ", t + "/la", t + "/xdg", "la/vorlenta"},
      {"LOCALAPPDATA", QByteArray(), t + "/la", t + "/xdg", "la/vorlenta"},
      {"no LOCALAPPDATA: XDG data home", QByteArray(), QByteArray(), t + "/xdg", "xdg/vorlenta"},
      {"no XDG: HOME", QByteArray(), QByteArray(), QByteArray(), "home/.local/share/vorlenta"},
  };
  // Points into the temporary folder because the last case falls back to HOME, and globalDirSync
  // would otherwise create folders in the real one.
  ScopedEnv home("HOME", t + "/home");
  for (const auto& c : cases) {
    ScopedEnv o("VRLNT_DATA_DIR", c.override_);
    ScopedEnv l("LOCALAPPDATA", c.localAppData);
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    const QString expected = path(c.expected);
    EXPECT_EQ(AppPaths::dataRootDir(), std::optional<QString>(expected)) << c.name;
    // One root for both forms; the synchronous one creates it.
    EXPECT_EQ(AppPaths::globalDirSync(), std::optional<QString>(expected)) << c.name;
    EXPECT_TRUE(QFileInfo(expected).isDir()) << c.name;
  }
}

TEST_F(AppPathsEnv, NoRootAnywhere) {
  ScopedEnv o("VRLNT_DATA_DIR", QByteArray());
  ScopedEnv l("LOCALAPPDATA", QByteArray());
  ScopedEnv x("XDG_DATA_HOME", QByteArray());
  ScopedEnv h("HOME", QByteArray());
  EXPECT_EQ(AppPaths::dataRootDir(), std::nullopt);
  EXPECT_EQ(AppPaths::globalDirSync(), std::nullopt);
  EXPECT_EQ(AppPaths::dataDirSync(), std::nullopt);
}

TEST_F(AppPathsEnv, ScopeFolders) {
  ScopedEnv o("VRLNT_DATA_DIR", tmp_.path().toUtf8());
  EXPECT_EQ(AppPaths::dataDir(), std::optional<QString>(path("guest")));
  // Must come before the first dataDirSync call, which creates this very folder.
  EXPECT_FALSE(QFileInfo::exists(path("guest"))) << "the asynchronous form does not create";
  EXPECT_EQ(AppPaths::dataDirSync(), std::optional<QString>(path("guest")));
  EXPECT_TRUE(QFileInfo(path("guest")).isDir());

  AppPaths::setAccountScope(QStringLiteral("5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15"));
  EXPECT_EQ(AppPaths::dataDirSync(), std::optional<QString>(path("accounts/5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15")));

  AppPaths::setAccountScope(QString());
  EXPECT_EQ(AppPaths::accountScope(), std::nullopt) << "an empty uuid means guest";
  EXPECT_EQ(AppPaths::dataDir(), std::optional<QString>(path("guest")));

  // A uuid that would leave the accounts folder has no scope folder at all.
  for (const QString& bad : {QStringLiteral("../guest"), QStringLiteral("a/b"), QStringLiteral(".."),
                             QStringLiteral("x y"), QStringLiteral("名字"), QString(65, 'a'), QString(1 << 20, 'a')}) {
    // These names give no folder rather than falling back to guest, which would mix an account's
    // data with the guest's. The 65 letters are one over the limit.
    AppPaths::setAccountScope(bad);
    EXPECT_EQ(AppPaths::dataDir(), std::nullopt) << bad.left(20).toStdString();
    EXPECT_EQ(AppPaths::dataDirSync(), std::nullopt) << bad.left(20).toStdString();
  }
  AppPaths::setAccountScope(QString(64, 'a'));
  EXPECT_TRUE(AppPaths::dataDir()) << "64 characters still name a folder";
  // The name "a/b" went through dataDirSync above. Had it been used as a path, accounts/a would
  // exist now.
  EXPECT_FALSE(QFileInfo::exists(path("accounts/a")));
}

// The data root and the scope folders are the user's alone, whichever code
// creates them first and whatever the umask.
TEST_F(AppPathsEnv, RootAndScopeFoldersArePrivateFromCreationOn) {
  // A plain mkdir with mode 0777 would give 0777 under the first mask and 0755 under the second,
  // so 0700 under both shows that the mode does not come from the umask.
  for (const mode_t mask : {mode_t(0), mode_t(022)}) {
    SCOPED_TRACE(mask);
    testutil::ScopedUmask umask(mask);
    // Each mask gets a new root, since a folder left from the round before would keep its old
    // mode. The number is printed in decimal: 022 becomes root-18.
    const QString root = path(QStringLiteral("root-%1/data").arg(mask));
    ScopedEnv o("VRLNT_DATA_DIR", root.toUtf8());
    AppPaths::setAccountScope(std::nullopt);
    ASSERT_EQ(AppPaths::dataDirSync(), std::optional<QString>(root + "/guest"));
    AppPaths::setAccountScope(QStringLiteral("5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15"));
    ASSERT_TRUE(AppPaths::dataDirSync());
    for (const char* rel : {"", "/guest", "/accounts", "/accounts/5f2b9c1e-0d3a-4e7b-9a61-2c8d4f0b7e15"})
      EXPECT_EQ(testutil::modeOf(root + rel), 0700) << rel;
  }
}

TEST_F(AppPathsEnv, UncreatableRootIsAnsweredAnyway) {
  // A regular file stands where the parent folder should be, so creating the root fails whatever
  // rights the user has.
  ASSERT_TRUE(ftest::writeAll(path("file"), "x"));
  ScopedEnv o("VRLNT_DATA_DIR", path("file/root").toUtf8());
  // The path comes back even though nothing was created, so callers cannot take an answer as proof
  // that the folder exists.
  EXPECT_EQ(AppPaths::globalDirSync(), std::optional<QString>(path("file/root")));
  EXPECT_FALSE(QFileInfo::exists(path("file/root")));
}
