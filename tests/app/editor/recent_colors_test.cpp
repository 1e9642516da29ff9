// Colour texts, the recent-colour rule and its stored lists.
#include "app/core/editor/recent_colors.h"

#include <gtest/gtest.h>

#include <QHash>

#include "app/core/editor/emoji/recent_emoji_store.h"

using namespace app::editor;

namespace {
// Keeps the lists in memory and counts the writes, so a test can seed stored values directly and
// see how often the code under test saves.
class FakePrefs : public app::emoji::StringListPrefs {
 public:
  std::optional<QStringList> getStringList(const QString& key) override {
    // A key never stored reads as nullopt, which differs from a stored empty list.
    if (!values.contains(key)) return std::nullopt;
    return values.value(key);
  }
  void setStringList(const QString& key, const QStringList& value) override {
    values.insert(key, value);
    ++writes;
  }
  QHash<QString, QStringList> values;
  int writes = 0;
};
}  // namespace

// Digits are read as a number and the alpha is forced to opaque: "#12" becomes 0xFF000012, and the
// 80 in "#80E53935" is dropped. The leading # is optional, but at least one digit is needed.
TEST(RecentColors, HexTextsReadAndWrite) {
  struct Case {
    const char* text;
    std::optional<Argb> color;
  } cases[] = {
      {"#12", 0xFF000012},          {"#E53935", 0xFFE53935},     {"e53935", 0xFFE53935},
      {"#80E53935", 0xFFE53935},    {"zz", std::nullopt},        {"#", std::nullopt},
      {"", std::nullopt},           {"#00ff00", 0xFF00FF00},
  };
  for (const Case& c : cases) EXPECT_EQ(hexToColor(QString::fromUtf8(c.text)), c.color) << c.text;
  EXPECT_EQ(colorToHex(0xFF0a0b0c), QStringLiteral("#0A0B0C"));
  EXPECT_EQ(colorToHex(0x00FFFFFF), QStringLiteral("#FFFFFF"));
}

TEST(RecentColors, PickedColourMovesToTheFrontAndTheListKeepsEight) {
  std::vector<Argb> list = {1, 2, 3, 4};
  list = withRecentColor(list, 3);
  EXPECT_EQ(list, (std::vector<Argb>{3, 1, 2, 4})) << "a colour third in the list moves to the front";
  list = {1, 2, 3, 4, 5, 6, 7, 8};
  list = withRecentColor(list, 9);
  EXPECT_EQ(list, (std::vector<Argb>{9, 1, 2, 3, 4, 5, 6, 7})) << "a ninth colour drops the oldest";
}

TEST(RecentColors, BothListsAreStoredOnEveryChangeAndBadEntriesAreSkippedOnLoad) {
  FakePrefs prefs;
  // Seeded past setStringList, so the write count still starts at zero.
  prefs.values.insert(QString::fromLatin1(RecentColors::kTextKey),
                      {QStringLiteral("#FF0000"), QStringLiteral("red"), QStringLiteral("#00FF00")});
  RecentColors recent(&prefs);
  recent.load();
  EXPECT_EQ(recent.colors(ColorKind::text), (std::vector<Argb>{0xFFFF0000, 0xFF00FF00}));
  EXPECT_TRUE(recent.colors(ColorKind::background).empty());

  recent.remember(ColorKind::background, 0xFF0000FF);
  // One remembered colour writes both lists, and the load wrote nothing. The text list is
  // therefore saved again from memory, without the "red" that was skipped.
  EXPECT_EQ(prefs.writes, 2);
  EXPECT_EQ(prefs.values.value(QString::fromLatin1(RecentColors::kBackgroundKey)), QStringList{QStringLiteral("#0000FF")});
  EXPECT_EQ(prefs.values.value(QString::fromLatin1(RecentColors::kTextKey)),
            (QStringList{QStringLiteral("#FF0000"), QStringLiteral("#00FF00")}));

  // Nine new colours join the two loaded ones, eleven different colours in all, so the limit of
  // eight must also hold for what is stored.
  for (Argb c = 1; c <= 9; ++c) recent.remember(ColorKind::text, 0xFF000000 | c);
  EXPECT_EQ(prefs.values.value(QString::fromLatin1(RecentColors::kTextKey)).size(), 8);
}
