#pragma once
// The user-visible texts of the top-right menu, the about dialog, the system settings
// dialog and the feedback dialog.

namespace app::settings::texts {

inline constexpr const char* kMenuSettings = "系统设置";
inline constexpr const char* kMenuUpdate = "检查更新";
inline constexpr const char* kMenuFeedback = "建议反馈";
inline constexpr const char* kMenuAbout = "关于";
// The tray menu's entry, offered in the menu where no tray shows the program's icon.
inline constexpr const char* kMenuQuit = "退出";

inline constexpr const char* kAboutTitle = "关于我们";
inline constexpr const char* kAboutVersionLabel = "栖木工作台：";
inline constexpr const char* kAboutWebsiteLabel = "官方网站：";
inline constexpr const char* kClose = "关闭";

inline constexpr const char* kSettingsTitle = "系统设置";
inline constexpr const char* kAutoLaunch = "开机启动栖木工作台";
inline constexpr const char* kAutoUpdate = "自动下载安装新版本";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kConfirm = "确定";
inline constexpr const char* kAutostartFailed = "设置开机启动失败，请稍后重试";

inline constexpr const char* kFeedbackTitle = "建议反馈";
inline constexpr const char* kFeedbackHint = "欢迎留下你的宝贵意见";
inline constexpr const char* kFeedbackLoginRequired = "建议反馈需要先登录账号，请登录后再提交。";
inline constexpr const char* kFeedbackSuccess = "提交成功，感谢你的反馈！";
inline constexpr const char* kFeedbackDailyLimit = "每天最多提交5次，感谢你的反馈，明天再来吧！";
// A send that failed is said so (it is neither shown as sent nor counted).
inline constexpr const char* kFeedbackFailed = "提交失败，请稍后重试";
inline constexpr const char* kFeedbackSubmit = "提交";
inline constexpr const char* kFeedbackSending = "提交中…";

}  // namespace app::settings::texts
