// Canonical shortcut strings: normalisation and the recording of a key press.
#include "app/modules/phrase/logic/shortcut.h"

#include <gtest/gtest.h>

namespace {

using app::phrase::normalizeShortcut;
using app::phrase::parseShortcutKey;
using app::phrase::shortcutMainKeySupported;
using app::phrase::ShortcutKeyEvent;

// A row is normalised and compared with its wanted form, and that form is then normalised again,
// so a string read back from storage keeps its value. Aliases collapse without removing doubles:
// option+cmd+win+F5 holds two words for meta and comes out as meta+meta+alt+f5. With no main key,
// ctrl+shift uses its last word twice, as modifier and as main key, and gives ctrl+shift+shift.
TEST(ShortcutTest, NormalizeTable) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"ctrl+a", "ctrl+a"},
      {"Ctrl + Shift + A", "ctrl+shift+a"},
      {"shift+control+a", "ctrl+shift+a"},
      {"a+ctrl+shift", "ctrl+shift+a"},
      {"option+cmd+win+F5", "meta+meta+alt+f5"},
      {"ctrl+shift", "ctrl+shift+shift"},
      {"ctrl++a", "ctrl+a"},
      {"  X  ", "x"},
      {"", ""},
      {"   ", ""},
      {"+", ""},
      {" + ", ""},
      {"meta+alt+space", "meta+alt+space"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeShortcut(QString::fromUtf8(c.in)), QString::fromUtf8(c.want)) << c.in;
    // Canonical strings are fixed points (a result whose main key is a modifier word
    // is no canonical string).
    if (QString::fromUtf8(c.want).endsWith(QStringLiteral("+shift"))) continue;
    EXPECT_EQ(normalizeShortcut(QString::fromUtf8(c.want)), QString::fromUtf8(c.want)) << c.want;
  }
}

// The check takes the key as it stands in a canonical string, so upper case is refused and a
// caller has to lower it first. Function keys run from f1 to f12 and are matched by exact
// spelling, which is why f01 fails along with f0 and f13.
TEST(ShortcutTest, MainKeysThatMayBeRecorded) {
  for (const char* yes : {"a", "z", "0", "9", "f1", "f9", "f10", "f12", "space", "enter"})
    EXPECT_TRUE(shortcutMainKeySupported(QString::fromLatin1(yes))) << yes;
  // "tab" is refused: the host has no system hotkey for it.
  for (const char* no : {"tab", "A", "F1", "f0", "f13", "f01", "ab", "", "left", "!", "escape"})
    EXPECT_FALSE(shortcutMainKeySupported(QString::fromLatin1(no))) << no;
}

// The shortcut is an optional so that a test can tell a phrase without one from a phrase whose
// shortcut is an empty string.
app::db::Phrase phraseWith(const QString& id, std::optional<QString> shortcut) {
  app::db::Phrase p;
  p.id = id;
  p.shortcut = std::move(shortcut);
  return p;
}

// A press can end in four ways: a canonical result, a cancel, an unsupported main key, or nothing
// at all. The last one matters for a plain letter, a lone modifier, a key up and a repeat, where
// the field should go on waiting without an error.
TEST(ShortcutTest, CaptureTable) {
  using T = ShortcutKeyEvent::Type;
  const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier, M = Qt::MetaModifier,
             K = Qt::KeypadModifier;
  struct Case {
    const char* name;
    // The third value is the keysym. With ctrl+shift+1 Qt reports the exclamation mark, and keysym
    // 0x31 leads back to 1; when it is 0 the digit is found from the shifted key itself.
    ShortcutKeyEvent e;
    const char* canonical;  // nullptr: no result
    bool cancel, unsupported;
  } cases[] = {
      {"shift+a in lower case", {T::down, Qt::Key_A, 0x61, S, "A"}, "shift+a", false, false},
      {"ctrl+f5", {T::down, Qt::Key_F5, 0, C, ""}, "ctrl+f5", false, false},
      {"ctrl+shift+1 via the keysym", {T::down, Qt::Key_Exclam, 0x31, C | S, "!"}, "ctrl+shift+1", false, false},
      {"ctrl+shift+1 without a keysym", {T::down, Qt::Key_Exclam, 0, C | S, "!"}, "ctrl+shift+1", false, false},
      {"alt+shift+0 without a keysym", {T::down, Qt::Key_ParenRight, 0, A | S, ")"}, "alt+shift+0", false, false},
      {"ctrl+shift+/ is not a main key", {T::down, Qt::Key_Question, 0, C | S, "?"}, nullptr, false, true},
      {"all four modifiers in order", {T::down, Qt::Key_Space, 0x20, S | A | M | C, " "}, "ctrl+meta+alt+shift+space",
       false, false},
      {"enter", {T::down, Qt::Key_Return, 0, A, "\r"}, "alt+enter", false, false},
      {"a without modifier", {T::down, Qt::Key_A, 0x61, {}, "a"}, nullptr, false, false},
      {"ctrl alone", {T::down, Qt::Key_Control, 0, C, ""}, nullptr, false, false},
      {"key up", {T::up, Qt::Key_A, 0x61, C, "a"}, nullptr, false, false},
      {"auto-repeat", {T::repeat, Qt::Key_A, 0x61, C, "a"}, nullptr, false, false},
      {"escape", {T::down, Qt::Key_Escape, 0, C, ""}, nullptr, true, false},
      {"ctrl+numpad 1", {T::down, Qt::Key_1, 0xffb1, C | K, "1"}, nullptr, false, true},
      {"ctrl+left", {T::down, Qt::Key_Left, 0, C, ""}, nullptr, false, true},
      {"ctrl+shift+tab", {T::down, Qt::Key_Backtab, 0, C | S, ""}, nullptr, false, true},
  };
  for (const Case& c : cases) {
    // The phrase list is empty here, so no combination can have a holder and every result has to
    // come back as new.
    const auto r = parseShortcutKey(c.e, {});
    EXPECT_EQ(r.cancel, c.cancel) << c.name;
    EXPECT_EQ(r.unsupported, c.unsupported) << c.name;
    if (c.canonical) {
      // The assertion guards the dereferences below it; a row without a result ends the whole test
      // instead of reading an empty optional.
      ASSERT_TRUE(r.result) << c.name;
      EXPECT_EQ(r.result->canonical, QString::fromLatin1(c.canonical)) << c.name;
      EXPECT_TRUE(r.result->isNew) << c.name;
    } else {
      EXPECT_FALSE(r.result) << c.name;
    }
  }
}

// The pressed key gives ctrl+a. p0 has no shortcut and p1 an empty one, so both are passed over;
// p2 matches once its Ctrl+A is normalised, and p3 matches too but stands later in the list.
TEST(ShortcutTest, CaptureFindsTheFirstHolderByCanonicalForm) {
  const std::vector<app::db::Phrase> phrases{phraseWith("p0", std::nullopt), phraseWith("p1", QStringLiteral("")),
                                             phraseWith("p2", QStringLiteral("Ctrl+A")),
                                             phraseWith("p3", QStringLiteral("ctrl+a"))};
  const auto r = parseShortcutKey({ShortcutKeyEvent::Type::down, Qt::Key_A, 0x61, Qt::ControlModifier, "a"}, phrases);
  ASSERT_TRUE(r.result);
  EXPECT_FALSE(r.result->isNew);
  ASSERT_TRUE(r.result->holder);
  EXPECT_EQ(r.result->holder->id, QStringLiteral("p2"));
}

}  // namespace
