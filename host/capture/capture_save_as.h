#pragma once
// Saving an annotated screenshot: the proposal (the folder used last time, else the
// Pictures folder, and a name from the local time), the remembered folder in
// "annotate_last_dir.txt" of the host data folder, and the write that either replaces
// the chosen file whole or leaves everything as it was.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

class QWidget;

namespace host::capture {

// "Vorlenta_YYYY-MM-DD_hh-mm-ss.png" of a local time.
QString proposedSaveName(const QDateTime& local);

// "<host data folder>/annotate_last_dir.txt"; empty without a data folder (nothing
// is read or written then).
QString lastSaveDirPath();

// The remembered folder: at most 1,023 bytes of UTF-8 up to the first zero byte, taken
// as they are (no trimming); empty when there is none.
QString readLastSaveDir(const QString& file);
// Remembers the folder (UTF-8, no line end); the data folder is made when missing.
// Failures are ignored.
void writeLastSaveDir(const QString& file, const QString& folder);

// The path the dialog starts at: the remembered folder when it still is a folder,
// else `picturesFolder` (when not empty), joined with the proposed name.
QString proposeSavePath(const QString& lastDirFile, const QString& picturesFolder, const QDateTime& local);

// Writes an image file as a whole (a temporary file renamed over the target); a
// replaced file keeps its permissions. A symbolic link that a plain open would follow
// stays and the file it points to is written; another user's link in a shared folder
// is refused (fileio::isRefusedLink of the error). An existing target that is not a
// regular file (a device such as /dev/full, a folder) is refused. False with an error
// when nothing was written; the old file then stays as it was.
bool writeImageFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The save-as dialog: starts at `initialPath`, answers the chosen path or "" when
// cancelled.
using SaveDialog = std::function<QString(QWidget* owner, const QString& initialPath)>;
// The system's dialog: title "保存截图", filters "PNG 图片 (*.png)" and "所有文件 (*)",
// default suffix "png", overwrite confirmation, kept above the annotate window.
QString showCaptureSaveDialog(QWidget* owner, const QString& initialPath);

// Tells the user why a save wrote nothing.
using SaveNotice = std::function<void(QWidget* owner, const QString& text)>;
// A modal message over `owner`, kept above the annotate window.
void showSaveNotice(QWidget* owner, const QString& text);

struct SaveAsEnv {
  QString lastDirFile;     // lastSaveDirPath()
  QString picturesFolder;  // the user's Pictures folder
  QDateTime now;           // local time
  SaveDialog dialog;
  SaveNotice notice;  // none: nothing is shown
};
// The whole save: empty bytes answer false without a dialog; a cancelled dialog or a
// target that cannot be written answers false (logged "[ANNOTATE] save-as cancelled by
// user" or "[ANNOTATE] save-as open failed"); a write refused at another user's link
// also tells the user so (save_texts::refusedLink). A written file is remembered by its
// folder.
bool saveCaptureAs(const QByteArray& png, QWidget* owner, const SaveAsEnv& env);
// The same with the real folders, clock and dialog.
bool saveCaptureAs(const QByteArray& png, QWidget* owner);

}  // namespace host::capture
