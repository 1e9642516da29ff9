/*
 * Keeps the folder cards' visible strings and log prefixes as constant character arrays. The
 * folder scan turns its error texts into QString with fromUtf8, so the literals have to reach the
 * program as UTF-8.
 */
#pragma once
// The folder cards' texts and console lines.

namespace app::home::texts {

inline constexpr char kNoFolderChosen[] = "未选择文件夹";
inline constexpr char kFolderMissing[] = "目录不存在";
// Prefix and suffix enclose the system's message in full-width brackets: "Permission denied"
// becomes 无法读取目录（Permission denied）. Change the two together, or the brackets no longer match.
inline constexpr char kCannotReadPrefix[] = "无法读取目录（";
inline constexpr char kCannotReadSuffix[] = "）";
inline constexpr char kCannotRead[] = "无法读取目录";
inline constexpr char kReselectHint[] = "右键卡片 → 编辑卡片 → 重新选择文件夹";
inline constexpr char kFolderEmpty[] = "文件夹是空的";
inline constexpr char kNewFolder[] = "新建文件夹";

inline constexpr char kInfoTitle[] = "显示简介";
inline constexpr char kInfoOk[] = "好";
inline constexpr char kInfoName[] = "名称";
inline constexpr char kInfoFileName[] = "文件名";
inline constexpr char kInfoKind[] = "种类";
inline constexpr char kInfoSize[] = "大小";
inline constexpr char kInfoLocation[] = "位置";
inline constexpr char kInfoModified[] = "修改时间";
inline constexpr char kInfoPath[] = "路径";
inline constexpr char kKindApp[] = "应用程序";
inline constexpr char kKindFolder[] = "文件夹";
inline constexpr char kKindDocument[] = "文稿";
// The leading space is part of the text, so it can follow a number directly, as in "1024 字节".
inline constexpr char kBytesSuffix[] = " 字节";

// The toast of an open the system refused (%1: the name shown for what was opened).
inline constexpr char kCannotOpen[] = "无法打开「%1」";

// Console lines.
inline constexpr char kLogOpenFailed[] = "[FolderIconGrid] 打开失败: ";
inline constexpr char kLogRenameFailed[] = "[FolderIconGrid] 重命名失败: ";
inline constexpr char kLogMoveFailed[] = "[FolderIconGrid] 坐标迁移失败: ";
inline constexpr char kLogSaveFailed[] = "[FolderIconGrid] 图标坐标落库失败: ";
// Tagged [HomeCanvas], unlike the lines around it, so a log search for [FolderIconGrid] does not
// find it.
inline constexpr char kLogNewFolderFailed[] = "[HomeCanvas] 新建文件夹失败: ";
inline constexpr char kLogRefreshFailed[] = "[FolderIconGrid] 刷新文件夹失败: ";

}  // namespace app::home::texts
