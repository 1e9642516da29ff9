/*
 * Checks that lookups of the toolkit's own texts return the source text until a catalogue is
 * installed, and Chinese afterwards. Both halves share the one application object, so the install
 * that fails on an empty directory has to run first.
 */
#include "common/toolkit_translations.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The toolkit's own texts of the editors' and text fields' right-click menus and of its
// dialogs, as the toolkit asks for them.
TEST(ToolkitTranslations, TheToolkitsOwnTextsAreChineseOnceInstalled) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  EXPECT_FALSE(vorlenta::installToolkitTranslations(*QCoreApplication::instance(), empty.path()))
      << "no catalogue there: nothing installed";
  // A lookup without a translation returns the source text itself, which is also how the loop
  // below notices a missing entry.
  EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Undo"), QStringLiteral("&Undo"));

  ASSERT_TRUE(vorlenta::installToolkitTranslations(*QCoreApplication::instance()))
      << "the toolkit's translations are installed (qt6-translations-l10n)";
  struct Case {
    const char* context;
    const char* source;
  } cases[] = {
      {"QWidgetTextControl", "&Undo"},  {"QWidgetTextControl", "&Redo"},      {"QWidgetTextControl", "Cu&t"},
      {"QWidgetTextControl", "&Copy"},  {"QWidgetTextControl", "&Paste"},     {"QWidgetTextControl", "Delete"},
      {"QWidgetTextControl", "Select All"}, {"QLineEdit", "&Undo"},         {"QLineEdit", "Select All"},
      {"QFileDialog", "Open"},          {"QPlatformTheme", "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const QString text = QCoreApplication::translate(c.context, c.source);
    EXPECT_NE(text, QString::fromLatin1(c.source));
    bool chinese = false;
    // One character from 4E00 to 9FFF is enough, so a label that also carries a Latin shortcut
    // letter still passes.
    for (QChar ch : text) chinese = chinese || (ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF);
    EXPECT_TRUE(chinese) << text.toStdString();
  }
}

}  // namespace
