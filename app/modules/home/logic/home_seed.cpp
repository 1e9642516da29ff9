/*
 * Writes the default board and remembers that it was written. ensureSeeded counts the cards first
 * and inserts the layout only into an empty board; restoreDefault empties the board and then goes
 * through ensureSeeded. Both return at once with a future that settles when the chained work ends.
 * The DAO is watched through a QPointer and may go away meanwhile, but prefs is held as a plain
 * pointer and must outlive the work.
 */
#include "app/modules/home/logic/home_seed.h"

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/home/data/home_dao.h"
#include "common/futures.h"

#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace app::home {

namespace futures = vorlenta::futures;

HomeSeedPaths HomeSeedPaths::system() {
  return {qEnvironmentVariable("HOME"), QStringLiteral("/usr/share/applications")};
}

QString homeFolderTitle(const QString& homePath) {
  // Skipping empty parts makes "/home/user/" give "user" despite the trailing slash. An empty path
  // or "/" leaves no parts and takes the fallback title.
  const QStringList parts = homePath.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
  return parts.isEmpty() ? QStringLiteral("当前用户文件夹") : parts.last();
}

std::vector<HomeSeedEntry> layoutFor(double width, double height, const HomeSeedPaths& paths) {
  const double w10 = std::floor(width / 10) * 10;
  const double h10 = std::floor(height / 10) * 10;
  // Four columns with three gaps of 10: a width of 1200 gives 1170 / 4 = 292.5, floored to 290,
  // and a step s of 300.
  const double c = std::floor((w10 - 30) / 4 / 10) * 10;
  const double s = c + 10;
  const double lower = std::floor((h10 - 20) / 2 / 10) * 10;
  // The upper row takes what rounding left over, so both rows and the gap of 20 fill h10 exactly:
  // a height of 810 gives lower 390, upper 400 and y2 420.
  const double upper = h10 - 20 - lower;
  const double y2 = upper + 20;
  return {
      {HomeSource::schedule, QStringLiteral("闹钟日程"), std::nullopt, 0, 0, c, upper},
      {HomeSource::doc, QStringLiteral("文档"), std::nullopt, s, 0, c, upper},
      {HomeSource::phrase, QStringLiteral("常用语"), std::nullopt, 2 * s, 0, c, upper},
      {HomeSource::tools, QStringLiteral("常用功能"), std::nullopt, 3 * s, 0, c, upper},
      {HomeSource::desktop, QStringLiteral("桌面图标"), std::nullopt, 0, y2, 2 * s - 10, lower},
      {HomeSource::folder, homeFolderTitle(paths.home), paths.home, 2 * s, y2, c, lower},
      {HomeSource::folder, QStringLiteral("应用程序"), paths.applications, 3 * s, y2, c, lower},
  };
}

namespace {

QFuture<void> setFlag(SharedPreferences* prefs) {
  if (!prefs) return QtFuture::makeReadyFuture();
  auto p = futures::makePromise<void>();
  // Resolves whatever the write returned, so a failed flag can't fail a call that had nothing to
  // seed.
  futures::whenDone(prefs->setBool(QString::fromLatin1(kHomeSeededKey), true), [p](QFuture<bool>) {
    futures::resolve(p);
  });
  return p->future();
}

}  // namespace

QFuture<void> HomeSeed::ensureSeeded(HomeDao& dao, SharedPreferences* prefs, double w, double h,
                                     const HomeSeedPaths& paths) {
  auto p = futures::makePromise<void>();
  QPointer<HomeDao> d(&dao);
  futures::whenDone(dao.cardCount(), [p, d, prefs, w, h, paths](QFuture<int64_t> done) {
    int64_t count = 0;
    try {
      count = futures::takeResult(done);
    } catch (...) {
      futures::reject(p, std::current_exception());
      return;
    }
    // The cards decide, not the flag: an empty board is seeded even if the flag is set. A DAO that
    // is gone also ends here, with nothing inserted.
    if (count >= 1 || !d) {
      futures::forward(setFlag(prefs), p);
      return;
    }
    std::vector<futures::Step> steps;
    for (const HomeSeedEntry& e : layoutFor(w, h, paths)) {
      // The insert sits in a callback, so the DAO is checked when the step runs rather than when
      // the list is built. The entry is copied because the layout vector ends with the loop.
      steps.push_back(futures::awaitStep<QString>([d, e]() -> QFuture<QString> {
        if (!d) return QtFuture::makeReadyFuture(QString());
        const HomeSortDefaults defaults = HomeSortDefaults::of(e.source);
        NewHomeCard card;
        card.limitCount = 10;
        card.sortBy = defaults.sortBy;
        card.sortDesc = defaults.sortDesc;
        card.source = homeSourceId(e.source);
        card.target = e.target;
        card.x = e.x;
        card.y = e.y;
        card.w = e.w;
        card.h = e.h;
        card.title = e.title;
        return d->insertCard(card);
      }));
    }
    // The flag is the last step, after the inserts. Unlike setFlag, an error from this write is
    // passed on and fails the seeding.
    steps.push_back([prefs](futures::Next next) {
      if (!prefs) return next(nullptr);
      futures::whenDone(prefs->setBool(QString::fromLatin1(kHomeSeededKey), true), [next](QFuture<bool> f) {
        try {
          futures::takeResult(f);
          next(nullptr);
        } catch (...) {
          next(std::current_exception());
        }
      });
    });
    futures::forward(futures::runSteps(std::move(steps)), p);
  });
  return p->future();
}

QFuture<void> HomeSeed::restoreDefault(HomeDao& dao, SharedPreferences* prefs, double w, double h,
                                       const HomeSeedPaths& paths) {
  auto p = futures::makePromise<void>();
  QPointer<HomeDao> d(&dao);
  futures::whenDone(dao.deleteAllCards(), [p, d, prefs, w, h, paths](QFuture<void> done) {
    try {
      // If the deletion failed, the flag is left alone and nothing is seeded.
      futures::takeResult(done);
    } catch (...) {
      futures::reject(p, std::current_exception());
      return;
    }
    // Seeding must wait for the deletion, since ensureSeeded inserts only when it counts no cards.
    auto seed = [p, d, prefs, w, h, paths] {
      if (!d) return futures::resolve(p);
      futures::forward(HomeSeed::ensureSeeded(*d, prefs, w, h, paths), p);
    };
    if (!prefs) return seed();
    // The outcome of removing the flag is ignored; seeding depends on the card count alone.
    futures::whenDone(prefs->remove(QString::fromLatin1(kHomeSeededKey)), [seed](QFuture<bool>) { seed(); });
  });
  return p->future();
}

}  // namespace app::home
