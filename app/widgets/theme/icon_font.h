#pragma once
// The bundled icon font ("Material Symbols Outlined", loaded from the WOFF2 in the
// app's resources). Icons are drawn as text: one private-use code point per icon.
// The family name is the one the font database reports for the loaded file.

#include <QFont>
#include <QString>

namespace app::widgets {

// Code points of the icons the app draws (Material Symbols code points).
namespace icons {
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t menu = 0xe5d2;
inline constexpr char16_t moreHoriz = 0xe5d3;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t home = 0xe88a;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t remove = 0xe15b;           // minus: minimise
inline constexpr char16_t cropSquare = 0xe3c6;       // square: maximise
inline constexpr char16_t filterNone = 0xe3e0;       // two squares: restore
inline constexpr char16_t keyboardArrowRight = 0xe315;
inline constexpr char16_t deleteIcon = 0xe872;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t mood = 0xe7f2;             // emoji face
}  // namespace icons

// Loads the icon font once (later calls return at once); true when it is available.
// Safe to call before any widget exists, but only after the QGuiApplication.
bool loadIconFont();

// The family name of the loaded icon font; empty when it could not be loaded.
QString iconFontFamily();

// The icon font at `pixelSize` logical pixels.
QFont iconFont(int pixelSize);

// The text that draws one icon in iconFont().
inline QString iconText(char16_t codePoint) { return QString(QChar(codePoint)); }

}  // namespace app::widgets
