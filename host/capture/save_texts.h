#pragma once
// The texts a picture's save shows the user: the capture's save-as and the pin's.

#include <QString>

namespace host::capture::save_texts {

// The title of a save's notice.
inline QString noticeTitle() { return QStringLiteral("无法保存"); }

// A save refused because the chosen name is a link that another user placed in a
// shared folder; nothing was written.
inline QString refusedLink(const QString& path) {
  return QStringLiteral("未保存到 %1\n这个名称是其他用户在共享文件夹里放置的链接，为了安全没有写入任何内容。\n请换一个文件名或文件夹。")
      .arg(path);
}

}  // namespace host::capture::save_texts
