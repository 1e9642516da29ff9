// The custom alarm sounds of the scope folder: which names are sound names (a name
// that would leave the folder touches no file), the listing's filter and order, and
// what addAudio accepts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/core/foundation/app_paths.h"
#include "app/modules/alarm/sound/alarm_sound_store.h"
#include "support/qt_test_util.h"

using app::alarm::AlarmSoundStore;

namespace {

using testutil::await;

// Opening for writing truncates an old file and resize sets the length without writing content,
// which is enough because the tests look at names and sizes alone. ASSERT_TRUE returns from this
// helper only, so after a failed open the calling test runs on.
void writeFile(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_TRUE(f.resize(size));
}

class AlarmSoundStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    app::AppPaths::setAccountScope(std::nullopt);
    scope = *app::AppPaths::dataDirSync();
    // The folder is asked for twice: first to find it and wipe what an earlier test left, then so
    // that it exists again, because writeFile does not create it.
    folder = *AlarmSoundStore::dir();
    QDir(folder).removeRecursively();
    folder = *AlarmSoundStore::dir();
  }

  QString scope;
  QString folder;
  QTemporaryDir outside;
};

}  // namespace

TEST(AlarmSoundName, PlainFileNamesOnly) {
  const struct {
    QString name;
    bool valid;
  } cases[] = {
      {"bell.mp3", true},
      {"闹钟 1.WAV", true},
      {".hidden.mp3", true},
      {"a..b.wav", true},
      {"...", true},
      {QString(255, QLatin1Char('x')), true},
      {"", false},
      {".", false},
      {"..", false},
      {"../victim.mp3", false},
      {"../../.bashrc", false},
      {"sub/bell.mp3", false},
      {"/etc/passwd", false},
      {"..\\victim.wav", false},
      {"bell\n.mp3", false},
      {QStringLiteral("bell") + QChar(0) + QStringLiteral(".mp3"), false},
      {QString(256, QLatin1Char('x')), false},
      {QString(86, QChar(0x949F)), false},  // 258 bytes of UTF-8
  };
  // The length limit counts UTF-8 bytes, not characters: 255 x pass, but 86 characters of 3 bytes
  // each make 258 and fail. Dots are refused only as the whole names . and .., and the extension
  // plays no part here.
  for (const auto& c : cases) EXPECT_EQ(AlarmSoundStore::isValidSoundName(c.name), c.valid) << c.name.toStdString();
}

TEST_F(AlarmSoundStoreTest, EscapingNamesTouchNoFile) {
  // A file beside the folder, and one in another folder, that a synced name could aim at.
  writeFile(scope + "/victim.mp3", 10);
  writeFile(outside.path() + "/victim.mp3", 10);
  writeFile(folder + "/mine.mp3", 10);
  // Joined to the folder path, . and the empty name mean the folder itself and .. its parent, so
  // an unchecked delete would aim at a directory; hence the check below that the folder still
  // exists.
  const QString escaping[] = {"../victim.mp3", outside.path() + "/victim.mp3", "..", ".", ""};
  for (const QString& name : escaping) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(AlarmSoundStore::pathOf(name));
    await(AlarmSoundStore::deleteAudio(name));
  }
  EXPECT_TRUE(QFileInfo::exists(scope + "/victim.mp3"));
  EXPECT_TRUE(QFileInfo::exists(outside.path() + "/victim.mp3"));
  EXPECT_TRUE(QFileInfo::exists(folder));

  // A proper name still resolves, so the refusals above do not come from pathOf refusing
  // everything.
  EXPECT_EQ(AlarmSoundStore::pathOf("mine.mp3"), folder + "/mine.mp3");
  EXPECT_FALSE(AlarmSoundStore::pathOf("absent.mp3"));
  await(AlarmSoundStore::deleteAudio("mine.mp3"));
  EXPECT_FALSE(QFileInfo::exists(folder + "/mine.mp3"));
}

TEST_F(AlarmSoundStoreTest, ListsSoundFilesInCodeUnitOrder) {
  for (const char* name : {"a.flac", "B.MP3", "c.txt", "d.ogg", "e.Wav", "f.m4a", "g.aac", "noext", "闹钟.mp3"})
    writeFile(folder + "/" + QString::fromUtf8(name), 1);
  QDir(folder).mkdir("sub.mp3");  // a folder is not a sound
  // Upper case sorts before lower case (B is 0x42, a is 0x61), while the extension matches
  // regardless of case.
  EXPECT_EQ(await(AlarmSoundStore::listCustom()),
            (QStringList{"B.MP3", "a.flac", "d.ogg", "e.Wav", "f.m4a", "g.aac", "闹钟.mp3"}));
}

TEST_F(AlarmSoundStoreTest, AddsMp3AndWavUpToTheLimit) {
  const QString src = outside.path();
  writeFile(src + "/limit.mp3", AlarmSoundStore::kSizeLimit);
  writeFile(src + "/over.mp3", AlarmSoundStore::kSizeLimit + 1);
  writeFile(src + "/tone.WAV", 100);
  writeFile(src + "/voice.m4a", 100);
  writeFile(src + "/noext", 100);
  QDir(src).mkdir("folder.mp3");
  const struct {
    QString file;
    std::optional<QString> expected;
  } cases[] = {
      {src + "/limit.mp3", QString("limit.mp3")},
      {src + "/over.mp3", std::nullopt},
      {src + "/tone.WAV", QString("tone.WAV")},
      {src + "/voice.m4a", std::nullopt},  // listed when present, but never added
      {src + "/noext", std::nullopt},
      {src + "/folder.mp3", std::nullopt},
      {src + "/missing.mp3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    EXPECT_EQ(await(AlarmSoundStore::addAudio(c.file, AlarmSoundStore::kSizeLimit)), c.expected);
  }
  // The limit is inclusive: exactly kSizeLimit bytes arrive whole, one byte more is refused.
  EXPECT_EQ(QFileInfo(folder + "/limit.mp3").size(), AlarmSoundStore::kSizeLimit);
  // over.mp3 and voice.m4a have listable extensions, so they would show up here if a refused file
  // had been copied.
  EXPECT_EQ(await(AlarmSoundStore::listCustom()), (QStringList{"limit.mp3", "tone.WAV"}));

  // The same name again replaces the sound.
  writeFile(src + "/tone.WAV", 7);
  EXPECT_EQ(await(AlarmSoundStore::addAudio(src + "/tone.WAV", AlarmSoundStore::kSizeLimit)), QString("tone.WAV"));
  EXPECT_EQ(QFileInfo(folder + "/tone.WAV").size(), 7);
}
