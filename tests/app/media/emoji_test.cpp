// The emoji table's contents and the recent-emoji list.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "app/core/editor/emoji/emoji_table.h"
#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/core/foundation/shared_preferences.h"
#include "common/clock.h"

using namespace app::emoji;

namespace {

// Checks the emoji table against fixed counts and end entries, then drives RecentEmojiStore
// through preferences held in memory and, in the last test, through a real file. The table tests
// need no setup. The store tests share one path: load() takes the stored list, use() changes it
// and writes it back, and items() is compared with the expected order. FakePrefs keeps the last
// list written, so memory and storage can be compared.
TEST(EmojiTable, CategoriesCountsAndEnds) {
  struct Expect {
    const char* key;
    int count;
    QString first;
    QString last;
  };
  const Expect expected[] = {
      {"emotion", 169, "😀", "💤"}, {"person", 2261, "👋", "🫆"}, {"animal", 159, "🐵", "🪾"},
      {"food", 131, "🍇", "🏺"},    {"place", 218, "🌍", "🌊"},  {"activity", 85, "🎃", "🪢"},
      {"object", 264, "👓", "🪪"},  {"symbol", 224, "🏧", "🔲"},
  };
  ASSERT_EQ(kEmojiByCategory.size(), std::size(expected));
  for (size_t i = 0; i < kEmojiByCategory.size(); ++i) {
    const EmojiCategory& c = kEmojiByCategory[i];
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(c.key, expected[i].key);
    // An assertion that stops the test, because front() and back() below must not run on an empty
    // category.
    ASSERT_EQ(static_cast<int>(c.emojis.size()), expected[i].count);
    EXPECT_EQ(QString::fromUtf8(c.emojis.front().data(), c.emojis.front().size()), expected[i].first);
    EXPECT_EQ(QString::fromUtf8(c.emojis.back().data(), c.emojis.back().size()), expected[i].last);
    // Equal data pointers show that the lookup returns a view of the table itself, not a copy.
    EXPECT_EQ(emojisOfCategory(c.key).data(), c.emojis.data());
  }
  EXPECT_TRUE(emojisOfCategory("flags").empty());
}

TEST(EmojiTable, AllEmojisAreUniqueWithTheirSkinTones) {
  const QStringList& all = kAllEmojis();
  // The sum of the eight category counts: 169 + 2261 + 159 + 131 + 218 + 85 + 264 + 224.
  ASSERT_EQ(all.size(), 3511);
  EXPECT_EQ(all.first(), "😀");
  EXPECT_EQ(all.last(), "🔲");
  // A set drops duplicates, so an unchanged size proves that no emoji occurs twice.
  EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 3511);
  int toned = 0;
  for (const QString& e : all) {
    // Skin tone modifiers lie above U+FFFF and take two QChars each, so the search needs whole
    // code points.
    for (char32_t cp : e.toUcs4())
      if (cp >= 0x1F3FB && cp <= 0x1F3FF) {
        ++toned;
        // An emoji showing two people can carry two modifiers but counts once.
        break;
      }
  }
  EXPECT_EQ(toned, 1875);
  // Fully qualified forms only: the smiling face carries its variation selector.
  EXPECT_TRUE(all.contains(QString::fromUcs4(U"\u263A\uFE0F")));
  EXPECT_FALSE(all.contains(QString::fromUcs4(U"\u263A")));
  EXPECT_TRUE(all.contains(QString::fromUcs4(U"#\uFE0F\u20E3")));
}

TEST(EmojiTable, RandomEmojiFollowsTheClock) {
  // The time is a multiple of 3511, the table's size, plus 2, so the pick is index 2.
  vorlenta::ManualClock clock(3511ll * 1000 + 2);
  EXPECT_EQ(randomEmoji(clock), "😄");
  clock.setMs(0);
  EXPECT_EQ(randomEmoji(clock), "😀");
  // In C++ -1 % 3511 is -1, so a negative index has to be wrapped to reach the last entry.
  EXPECT_EQ(randomEmojiAt(-1), "🔲");
}

class FakePrefs : public StringListPrefs {
 public:
  // No value means the key was never written, which differs from a stored empty list.
  std::optional<QStringList> stored;
  int reads = 0;
  int writes = 0;
  std::optional<QStringList> getStringList(const QString& key) override {
    ++reads;
    EXPECT_EQ(key, "vorlenta_recent_emojis");
    return stored;
  }
  void setStringList(const QString& key, const QStringList& value) override {
    ++writes;
    EXPECT_EQ(key, "vorlenta_recent_emojis");
    stored = value;
  }
};

TEST(RecentEmojis, UseMovesToFrontAndKeepsThirty) {
  FakePrefs prefs;
  RecentEmojiStore store(&prefs);
  store.load();
  EXPECT_TRUE(store.items().isEmpty());
  for (const char* e : {"a", "b", "c"}) store.use(e);
  store.use("a");  // third → first, the length stays
  EXPECT_EQ(store.items(), QStringList({"a", "c", "b"}));
  // Thirty new names push out a, c and b; e0 is the oldest one left.
  for (int i = 0; i < 30; ++i) store.use(QString("e%1").arg(i));
  EXPECT_EQ(store.items().size(), 30);
  EXPECT_EQ(store.items().first(), "e29");
  EXPECT_EQ(store.items().last(), "e0");
  EXPECT_EQ(prefs.stored, store.items());
}

TEST(RecentEmojis, LoadsOnceAndTakesTheStoredListWhole) {
  FakePrefs prefs;
  QStringList forty;
  for (int i = 0; i < 40; ++i) forty << QString("s%1").arg(i);
  prefs.stored = forty;
  RecentEmojiStore store(&prefs);
  store.load();
  EXPECT_EQ(store.items(), forty);
  // A second read would now bring in "changed", so the unchanged items below prove that load() ran
  // once.
  prefs.stored = QStringList({"changed"});
  store.load();
  EXPECT_EQ(prefs.reads, 1);
  EXPECT_EQ(store.items(), forty);
  // Loading does not trim, but the next use does: 40 stored entries plus "new" are cut to 30.
  store.use("new");
  EXPECT_EQ(store.items().size(), 30);
  EXPECT_EQ(prefs.stored->size(), 30);
  EXPECT_EQ(prefs.stored->first(), "new");

  // An empty stored list leaves the list in memory alone; no preferences at all work too.
  FakePrefs empty;
  empty.stored = QStringList();
  RecentEmojiStore other(&empty);
  other.use("x");
  other.load();
  EXPECT_EQ(other.items(), QStringList({"x"}));
  RecentEmojiStore memoryOnly(nullptr);
  memoryOnly.load();
  memoryOnly.use("y");
  EXPECT_EQ(memoryOnly.items(), QStringList({"y"}));
}

TEST(RecentEmojis, SurviveARestartInThePreferencesFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("shared_preferences.json");
  {
    auto prefs = app::SharedPreferences::load(file);
    SharedPrefsStringList adapter(*prefs);
    RecentEmojiStore store(&adapter);
    store.load();
    store.use("😀");
    store.use("👋");
    // Without this wait the file might not hold the list yet when it is opened below.
    prefs->waitForPendingWrites();
  }
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_TRUE(raw.readAll().contains("vorlenta_recent_emojis"));
  auto prefs = app::SharedPreferences::load(file);
  SharedPrefsStringList adapter(*prefs);
  RecentEmojiStore store(&adapter);
  store.load();
  EXPECT_EQ(store.items(), QStringList({"👋", "😀"}));
}

}  // namespace
