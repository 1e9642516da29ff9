#include "app/widgets/theme/icon_font.h"

#include <QFontDatabase>
#include <QStringList>

// The resource lives in this static library; referencing its initialiser keeps the
// linker from dropping it.
static void initIconFontResource() { Q_INIT_RESOURCE(icon_font); }

namespace app::widgets {
namespace {

QString loadFamily() {
  initIconFontResource();
  const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/material-symbols-outlined.woff2"));
  if (id < 0) return {};
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.first();
}

const QString& family() {
  static const QString name = loadFamily();
  return name;
}

}  // namespace

bool loadIconFont() { return !family().isEmpty(); }

QString iconFontFamily() { return family(); }

QFont iconFont(int pixelSize) {
  QFont font(family());
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoFontMerging);  // a missing icon must never show another font's letter
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace app::widgets
