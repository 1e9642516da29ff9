#pragma once
// The texts the editor's attachment section shows the user.

#include <QString>

namespace app::widgets::editor::attachment_texts {

inline QString addFailed() { return QStringLiteral("附件添加失败"); }

inline QString notSyncedYet() {
  return QStringLiteral("文件尚未同步到本机\n下次自动同步时会下载\n也可到「我的-立即同步」手动触发");
}

// A save refused because the chosen name is a link that another user placed in a
// shared folder; nothing was written.
inline QString saveRefusedLink(const QString& path) {
  return QStringLiteral("未保存到 %1\n这个名称是其他用户在共享文件夹里放置的链接，为了安全没有写入任何内容。\n请换一个文件名或文件夹。")
      .arg(path);
}

}  // namespace app::widgets::editor::attachment_texts
