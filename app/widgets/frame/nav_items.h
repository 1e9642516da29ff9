#pragma once
// The side navigation's entries. The position in the table is the navigation index;
// index 0 is the home board.

#include <QString>
#include <array>
#include <optional>

namespace app::frame {

struct NavItem {
  const char* id;
  const char* label;
  const char* icon;  // resource path of the SVG icon
};

inline constexpr std::array<NavItem, 5> kNavItems{{
    {"home", "首页", ":/assets/icons/nav/sb_home.svg"},
    {"schedule", "闹钟日程", ":/assets/icons/nav/sb_schedule.svg"},
    {"docs", "文档", ":/assets/icons/nav/sb_docs.svg"},
    {"phrases", "常用语", ":/assets/icons/nav/sb_phrases.svg"},
    {"screenshot", "截图", ":/assets/icons/nav/sb_screenshot.svg"},
}};

// The id of the page shown for a navigation index: "home" for 0, the table's id for
// the other entries; none for an index outside the table.
std::optional<QString> pageIdForIndex(int index);

}  // namespace app::frame
