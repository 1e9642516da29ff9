/*
 * Translates the app theme into the board's colour roles and card sources into icon paths. The
 * path functions only build strings; registering the resources is left to ensureHomeAssets.
 */
#include "app/modules/home/board/home_style.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"
#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

#include <QResource>

// Kept outside the namespaces: Q_INIT_RESOURCE declares the init function where it stands, and
// inside app::home it would name a function that does not exist.
static void initHomeResources() { Q_INIT_RESOURCE(home_assets); }

namespace app::home {

HomeColors HomeColors::of(bool dark) {
  const auto& p = widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
  // Filled by position, so the order must match the fields of HomeColors; all are QColor, and the
  // compiler would not notice a swap.
  return {p.pageBackground, p.surface, p.textSecondary, p.textTertiary, p.textPrimary,
          widgets::ThemeTints::of(dark).menuHover, p.error, p.outline, p.accent};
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
  // The static's initialiser runs once, on the first call.
  static const bool done = [] {
    initHomeResources();
    frame::ensureFrameAssets();
    return true;
  }();
  (void)done;
}

}  // namespace app::home
