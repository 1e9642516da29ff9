#pragma once
// HomeSeed: the default board of seven cards in two rows over the whole canvas,
// written when the board has no card, and written again by "恢复默认布局".

#include "app/modules/home/data/home_types.h"

#include <QFuture>
#include <QString>

#include <optional>
#include <vector>

namespace app {
class SharedPreferences;
}

namespace app::home {

class HomeDao;

inline constexpr const char* kHomeSeededKey = "vorlenta_home_seeded";

struct HomeSeedEntry {
  HomeSource source = HomeSource::schedule;
  QString title;
  std::optional<QString> target;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// The two folders the default folder cards show.
struct HomeSeedPaths {
  QString home;          // the user's home folder
  QString applications;  // the system's launcher folder
  // Home: $HOME; applications: /usr/share/applications.
  static HomeSeedPaths system();
};

// The title of the home folder's card: the last non-empty piece of the path split at
// "/" and "\", else "当前用户文件夹".
QString homeFolderTitle(const QString& homePath);

// The seven entries for a canvas of w x h logical pixels, in stacking order.
std::vector<HomeSeedEntry> layoutFor(double w, double h, const HomeSeedPaths& paths = HomeSeedPaths::system());

struct HomeSeed {
  // Seeds when the board has no live card, then sets the flag; with cards only sets
  // the flag (a failed flag write is then ignored). Fails with the store's error.
  static QFuture<void> ensureSeeded(HomeDao& dao, SharedPreferences* prefs, double w, double h,
                                    const HomeSeedPaths& paths = HomeSeedPaths::system());
  // Removes every card and item position, removes the flag, then seeds.
  static QFuture<void> restoreDefault(HomeDao& dao, SharedPreferences* prefs, double w, double h,
                                      const HomeSeedPaths& paths = HomeSeedPaths::system());
};

}  // namespace app::home
