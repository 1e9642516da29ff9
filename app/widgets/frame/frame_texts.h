#pragma once
// The texts of the main window's frame.

namespace app::frame::texts {

inline constexpr const char* kAppTitle = "栖木工作台";
inline constexpr const char* kLogin = "登录";

}  // namespace app::frame::texts
