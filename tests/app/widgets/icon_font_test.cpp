/*
 * Loads the icon font from the application's resources, then checks that a font requested at 24 px
 * really is that family and has a glyph for each listed icon.
 */
#include <gtest/gtest.h>

#include <QRawFont>

#include "app/widgets/theme/icon_font.h"

namespace app::widgets {
namespace {

TEST(IconFont, LoadsFromResourcesAndHasEveryNamedIcon) {
  ASSERT_TRUE(loadIconFont());
  EXPECT_TRUE(iconFontFamily().startsWith(QStringLiteral("Material Symbols Outlined"))) << iconFontFamily().toStdString();
  const QFont font = iconFont(24);
  EXPECT_EQ(font.pixelSize(), 24);
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  // Qt quietly substitutes another family when the one asked for is missing, so the family is read
  // from the font actually resolved.
  EXPECT_EQ(raw.familyName(), iconFontFamily());
  for (char16_t cp : {icons::add, icons::check, icons::chevronRight, icons::close, icons::expandMore, icons::menu,
                      icons::moreHoriz, icons::moreVert, icons::search, icons::home, icons::person, icons::settings,
                      icons::remove, icons::cropSquare, icons::filterNone, icons::keyboardArrowRight,
                      icons::deleteIcon, icons::edit, icons::mood}) {
    // A failure prints the code point in hexadecimal, which identifies the icon within the loop.
    EXPECT_TRUE(raw.supportsCharacter(QChar(cp))) << std::hex << int(cp);
  }
}

}  // namespace
}  // namespace app::widgets
