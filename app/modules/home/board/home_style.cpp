#include "app/modules/home/board/home_style.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"

#include <QResource>

static void initHomeResources() { Q_INIT_RESOURCE(home_assets); }

namespace app::home {

HomeColors HomeColors::of(bool dark) {
  if (dark)
    return {QColor(0x16, 0x16, 0x18), QColor(0x1E, 0x1E, 0x21), QColor(0xB8, 0xB8, 0xBC), QColor(0x7B, 0x7B, 0x80),
            QColor(0xF2, 0xF2, 0xF3), QColor(255, 255, 255, 15),  QColor(0xF2, 0x55, 0x5A), QColor(255, 255, 255, 26)};
  return {QColor(0xF7, 0xF7, 0xF8), QColor(Qt::white),           QColor(0x5F, 0x63, 0x68), QColor(0x9A, 0xA0, 0xA6),
          QColor(0x2A, 0x2A, 0x2A), QColor(0, 0, 0, 10),         QColor(0xE5, 0x48, 0x4D), QColor(0, 0, 0, 20)};
}

bool homeIsDark(const QWidget* widget) { return widgets::isDark(widgets::themeOf(widget)); }

QString homeIconPath(const char* name) { return QStringLiteral(":/assets/icons/home/%1.svg").arg(QLatin1String(name)); }

QString homeSourceIconPath(HomeSource source) {
  switch (source) {
    case HomeSource::desktop: return homeIconPath("ic_super_desktop");
    case HomeSource::folder: return homeIconPath("ic_folder");
    case HomeSource::schedule: return QStringLiteral(":/assets/icons/nav/sb_schedule.svg");
    case HomeSource::doc: return QStringLiteral(":/assets/icons/nav/sb_docs.svg");
    case HomeSource::phrase: return QStringLiteral(":/assets/icons/nav/sb_phrases.svg");
    case HomeSource::tools: return homeIconPath("ic_tools");
  }
  return {};
}

void ensureHomeAssets() {
  static const bool done = [] {
    initHomeResources();
    frame::ensureFrameAssets();
    return true;
  }();
  (void)done;
}

}  // namespace app::home
