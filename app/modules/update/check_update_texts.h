/*
 * Holds the dialog's user-facing strings as inline constexpr pointers, so the files that include
 * it share one definition of each and nothing is constructed at start-up.
 */
#pragma once
// The texts of the check-update dialog.

namespace app::update::texts {

inline constexpr const char* kTitle = "检查更新";
inline constexpr const char* kUpToDate = "已是最新版本";
inline constexpr const char* kVersionUnknown = "无法获取当前版本，请稍后重试";
// Ends in a full-width colon, as the other labels that introduce a value do, so the value can
// follow it directly.
inline constexpr const char* kCurrentVersion = "当前版本：";
inline constexpr const char* kNewVersion = "检查到新版本：";
inline constexpr const char* kForced = "此版本需要更新后才能继续使用客户端。";
inline constexpr const char* kDownloading = "正在下载更新…";
inline constexpr const char* kPreparing = "准备中…";
inline constexpr const char* kBackground = "你可以关闭此窗口继续工作，下载会在后台继续";
inline constexpr const char* kFailed = "更新下载失败：";
inline constexpr const char* kUnknownReason = "未知原因";
// %1 is a place marker for QString::arg: a count of 3 gives "已尝试 3 次，稍后会自动重试".
inline constexpr const char* kAttempts = "已尝试 %1 次，稍后会自动重试";
inline constexpr const char* kDone = "新版本已下载完成，可以立即更新";
inline constexpr const char* kTargetVersion = "目标版本：";
// The updater could not be started: the program stays and says so.
inline constexpr const char* kUpdaterFailed = "更新程序启动失败，请稍后重试";
inline constexpr const char* kClose = "关闭";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kQuitClient = "退出客户端";
inline constexpr const char* kUpdate = "更新";
inline constexpr const char* kUpdateNow = "立即更新";
inline constexpr const char* kRetry = "重试";

}  // namespace app::update::texts
