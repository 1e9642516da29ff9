#pragma once
// Icons of the account screens, as code points of the bundled icon font.

namespace app::account_form::glyphs {

inline constexpr char16_t mail = 0xe158;
inline constexpr char16_t password = 0xf042;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t devices = 0xe1b1;
inline constexpr char16_t desktopWindows = 0xe30c;
inline constexpr char16_t laptopMac = 0xe320;
inline constexpr char16_t android = 0xe859;
inline constexpr char16_t phoneIphone = 0xe325;
inline constexpr char16_t devicesOther = 0xe337;
inline constexpr char16_t deleteForever = 0xe92b;

}  // namespace app::account_form::glyphs
