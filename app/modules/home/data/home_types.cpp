/*
 * Maps the home board's enums to stored ids, display labels and pixel sizes, and back from ids.
 * The reverse lookups loop over the enum values and compare with the forward function, so each id
 * is spelled in one place. The rest picks sort defaults per source, builds a card title from its
 * parts, and matches a right click against one stored earlier. Only that last part keeps state:
 * consume stores a click and takeIfSameClick uses it up.
 */
#include "app/modules/home/data/home_types.h"

#include <QStringList>

#include <cmath>

namespace app::home {

// These ids are also compared as literal text in the DAO's filterTables, so changing one here
// would switch off the filter check for that source.
QString homeSourceId(HomeSource source) {
  switch (source) {
    case HomeSource::desktop: return QStringLiteral("desktop");
    case HomeSource::folder: return QStringLiteral("folder");
    case HomeSource::schedule: return QStringLiteral("schedule");
    case HomeSource::doc: return QStringLiteral("doc");
    case HomeSource::phrase: return QStringLiteral("phrase");
    case HomeSource::tools: return QStringLiteral("tools");
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers that warn
  // about unhandled enum values can point to a missing case.
  return {};
}

QString homeSourceLabel(HomeSource source) {
  switch (source) {
    case HomeSource::desktop: return QStringLiteral("桌面图标");
    case HomeSource::folder: return QStringLiteral("自定义文件夹");
    case HomeSource::schedule: return QStringLiteral("闹钟日程");
    case HomeSource::doc: return QStringLiteral("文档");
    case HomeSource::phrase: return QStringLiteral("常用语");
    case HomeSource::tools: return QStringLiteral("常用功能");
  }
  return {};
}

bool homeSourceHasSort(HomeSource source) { return source != HomeSource::tools; }

// The match is exact and case-sensitive: "doc" is found, "Doc" gives none. A new source must also
// be added to kAllHomeSources, or its id will not be found here.
std::optional<HomeSource> homeSourceFromId(const QString& id) {
  for (HomeSource s : kAllHomeSources)
    if (homeSourceId(s) == id) return s;
  return std::nullopt;
}

QString homeIconSizeId(HomeIconSize size) {
  switch (size) {
    case HomeIconSize::large: return QStringLiteral("large");
    case HomeIconSize::medium: return QStringLiteral("medium");
    case HomeIconSize::small: return QStringLiteral("small");
  }
  return {};
}

QString homeIconSizeLabel(HomeIconSize size) {
  switch (size) {
    case HomeIconSize::large: return QStringLiteral("大图标");
    case HomeIconSize::medium: return QStringLiteral("中图标");
    case HomeIconSize::small: return QStringLiteral("小图标");
  }
  return {};
}

int homeIconSizePx(HomeIconSize size) {
  switch (size) {
    case HomeIconSize::large: return 64;
    case HomeIconSize::medium: return 48;
    case HomeIconSize::small: return 32;
  }
  return 48;
}

// Unlike the source lookup this cannot fail, so an unknown or empty stored id still gives a usable
// 48 px icon.
HomeIconSize homeIconSizeFromId(const QString& id) {
  for (HomeIconSize s : {HomeIconSize::large, HomeIconSize::medium, HomeIconSize::small})
    if (homeIconSizeId(s) == id) return s;
  return HomeIconSize::medium;
}

QString folderSortById(FolderSortBy by) {
  switch (by) {
    case FolderSortBy::name: return QStringLiteral("name");
    case FolderSortBy::size: return QStringLiteral("size");
    case FolderSortBy::mtime: return QStringLiteral("mtime");
    case FolderSortBy::type: return QStringLiteral("type");
  }
  return {};
}

QString folderSortByLabel(FolderSortBy by) {
  switch (by) {
    case FolderSortBy::name: return QStringLiteral("名称");
    case FolderSortBy::size: return QStringLiteral("大小");
    case FolderSortBy::mtime: return QStringLiteral("修改时间");
    case FolderSortBy::type: return QStringLiteral("类型");
  }
  return {};
}

// The list is written out here, so a new sort key has to be added to it as well as to
// folderSortById.
std::optional<FolderSortBy> folderSortByFromId(const QString& id) {
  for (FolderSortBy b : {FolderSortBy::name, FolderSortBy::size, FolderSortBy::mtime, FolderSortBy::type})
    if (folderSortById(b) == id) return b;
  return std::nullopt;
}

// Schedules and documents start with the latest update, phrases with the highest use count; the
// others start by name, ascending.
HomeSortDefaults HomeSortDefaults::of(HomeSource source) {
  switch (source) {
    case HomeSource::schedule:
    case HomeSource::doc: return {QStringLiteral("updatedAt"), true};
    case HomeSource::phrase: return {QStringLiteral("useCount"), true};
    case HomeSource::desktop:
    case HomeSource::folder:
    case HomeSource::tools: return {QStringLiteral("name"), false};
  }
  return {QStringLiteral("name"), false};
}

// Absent parts are skipped before joining, so no separator is left dangling: a doc card with no
// category and group "Q1" becomes "文档 - Q1".
QString buildHomeCardTitle(const std::optional<QString>& categoryName, const std::optional<QString>& groupName,
                           HomeSource source) {
  QStringList parts{homeSourceLabel(source)};
  if (categoryName && !categoryName->isEmpty()) parts << *categoryName;
  if (groupName && !groupName->isEmpty()) parts << *groupName;
  return parts.join(QStringLiteral(" - "));
}

// Overwrites an earlier click, so only the latest one can match.
void HomeRightClickGate::consume(QPointF globalPos, int64_t nowMs) {
  x_ = globalPos.x();
  y_ = globalPos.y();
  atMs_ = nowMs;
}

bool HomeRightClickGate::takeIfSameClick(QPointF pos, int64_t nowMs) {
  // Copies are taken first because the stored click is cleared before any test: even a click that
  // does not match uses it up, and it cannot swallow a later one.
  const auto x = x_;
  const auto y = y_;
  const auto at = atMs_;
  x_.reset();
  y_.reset();
  atMs_.reset();
  if (!x || !y || !at) return false;
  if (nowMs - *at > kWindowMs) return false;
  // For a click stored at (100, 100) at 1000 ms, one at (105, 100) at 4000 ms matches: exactly
  // 3000 ms old and 5 px away. One at (106, 100) does not, as the distance must stay below 6. Both
  // positions must be global coordinates.
  return std::abs(*x - pos.x()) < kDistance && std::abs(*y - pos.y()) < kDistance;
}

}  // namespace app::home
