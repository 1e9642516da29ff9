#pragma once
// The value types of the home board: the card sources, icon sizes, folder sort keys,
// the per-source sort defaults, the automatic card title and the right-click gate that
// lets a card skip a right click an icon of its folder grid already took.

#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace app::home {

enum class HomeSource { desktop, folder, schedule, doc, phrase, tools };
inline constexpr std::array<HomeSource, 6> kAllHomeSources{HomeSource::desktop, HomeSource::folder,
                                                           HomeSource::schedule, HomeSource::doc,
                                                           HomeSource::phrase, HomeSource::tools};
// The order in which the card editor offers the sources.
inline constexpr std::array<HomeSource, 6> kHomeSourceChoiceOrder{HomeSource::schedule, HomeSource::doc,
                                                                  HomeSource::phrase, HomeSource::tools,
                                                                  HomeSource::desktop, HomeSource::folder};

QString homeSourceId(HomeSource source);     // "desktop", "folder", ...
QString homeSourceLabel(HomeSource source);  // "桌面图标", "自定义文件夹", ...
// Every source but tools has a sort menu.
bool homeSourceHasSort(HomeSource source);
// The source with that id; none when no source has it.
std::optional<HomeSource> homeSourceFromId(const QString& id);

enum class HomeIconSize { large, medium, small };
QString homeIconSizeId(HomeIconSize size);
QString homeIconSizeLabel(HomeIconSize size);  // "大图标", "中图标", "小图标"
int homeIconSizePx(HomeIconSize size);         // 64, 48, 32
// The size with that id; medium when no size has it.
HomeIconSize homeIconSizeFromId(const QString& id);

enum class FolderSortBy { name, size, mtime, type };
QString folderSortById(FolderSortBy by);
QString folderSortByLabel(FolderSortBy by);  // "名称", "大小", "修改时间", "类型"
std::optional<FolderSortBy> folderSortByFromId(const QString& id);

struct HomeSortDefaults {
  QString sortBy;
  bool sortDesc = true;
  static HomeSortDefaults of(HomeSource source);
};

// The source's label, then the category name and the group name where present and
// not empty, joined with " - ".
QString buildHomeCardTitle(const std::optional<QString>& categoryName, const std::optional<QString>& groupName,
                           HomeSource source);

// A request to open the card editor for a new card; without a position the card goes
// in the middle of the canvas. The position is in card coordinates.
struct HomeAddRequest {
  std::optional<QPointF> position;
};

// The last right click an icon of a folder grid took (global position, time in ms).
class HomeRightClickGate {
 public:
  static constexpr int64_t kWindowMs = 3000;
  static constexpr double kDistance = 6;

  // The icon took a right click at `globalPos` at `nowMs`.
  void consume(QPointF globalPos, int64_t nowMs);
  // Whether the click at `pos` is the one stored (at most 3000 ms old, less than 6 px
  // away on both axes). Clears the stored click whatever the answer.
  bool takeIfSameClick(QPointF pos, int64_t nowMs);
  bool hasClick() const { return x_.has_value(); }

 private:
  std::optional<double> x_;
  std::optional<double> y_;
  std::optional<int64_t> atMs_;
};

}  // namespace app::home
