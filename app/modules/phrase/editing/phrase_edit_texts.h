/*
 * Supplies the wording of the phrase dialogs, plus one resource path, as small functions that take
 * no arguments and share no state. QStringLiteral lays the characters out at compile time, so a
 * call copies no text. The strings bypass tr(), so they stay Chinese in every locale.
 */
#pragma once
// The texts of the phrase dialogs.

#include <QString>

namespace app::phrase::editing::texts {

inline QString addTitle() { return QStringLiteral("添加常用语"); }
inline QString editTitle() { return QStringLiteral("编辑常用语"); }
inline QString cancel() { return QStringLiteral("取消"); }
inline QString ok() { return QStringLiteral("确定"); }
inline QString defaultCategory() { return QStringLiteral("默认分类"); }
inline QString ungrouped() { return QStringLiteral("未分组"); }
inline QString priority() { return QStringLiteral("优先级"); }
// Ends in a full-width colon, so a value can follow it directly; priority() is the same word
// without one.
inline QString priorityPrefix() { return QStringLiteral("优先级："); }
// The picture that marks a group.
inline QString groupIcon() { return QStringLiteral(":/assets/icons/group.svg"); }
inline QString noEmoji() { return QStringLiteral("😀"); }
inline QString shortcutHint() { return QStringLiteral("按下键盘设置快捷键"); }
inline QString editorHint() { return QStringLiteral("输入常用语内容…"); }
// The limit is part of the sentence. PhraseSuperEditor enforces it separately, so changing the
// number here changes only the message.
inline QString oneImageOnly() { return QStringLiteral("每条常用语最多 1 张图片"); }
inline QString conflictTitle() { return QStringLiteral("快捷键冲突"); }
inline QString replace() { return QStringLiteral("替换"); }
inline QString moveTitle() { return QStringLiteral("移动到"); }
inline QString groupDialogTitle() { return QStringLiteral("分组管理"); }
inline QString newGroupHint() { return QStringLiteral("新分组名"); }
inline QString addGroup() { return QStringLiteral("添加分组"); }
inline QString noGroups() { return QStringLiteral("还没有分组"); }
inline QString close() { return QStringLiteral("关闭"); }
inline QString renameGroup() { return QStringLiteral("修改分组"); }
inline QString keepPhrases() { return QStringLiteral("仅删除分组，常用语移动到："); }
inline QString dropPhrases() { return QStringLiteral("删除分组及常用语"); }
inline QString dropWarning() { return QStringLiteral("分组及常用语将永久删除，不会进入回收站！"); }

}  // namespace app::phrase::editing::texts
