#pragma once
// The top bar's texts and drawings.

namespace app::home::texts {

inline constexpr char kAddCard[] = "添加新卡片";
inline constexpr char kExitEdit[] = "退出编辑";
inline constexpr char kEditIcon[] = ":/assets/icons/ic_edit.svg";

}  // namespace app::home::texts
