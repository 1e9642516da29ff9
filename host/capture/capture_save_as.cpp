#include "host/capture/capture_save_as.h"

#include <QDir>
#include <QFileDialog>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>

#include "common/atomic_file.h"
#include "common/data_root.h"
#include "host/capture/save_texts.h"
#include "host/native_log.h"

namespace host::capture {

QString proposedSaveName(const QDateTime& local) {
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::asprintf("Vorlenta_%04d-%02d-%02d_%02d-%02d-%02d.png", d.year(), d.month(), d.day(), t.hour(),
                           t.minute(), t.second());
}

QString lastSaveDirPath() {
  const QString folder = vorlenta::localDataFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/annotate_last_dir.txt");
}

QString readLastSaveDir(const QString& file) {
  if (file.isEmpty()) return {};
  const std::optional<QByteArray> prefix = vorlenta::fileio::readPrefix(file, 1023);
  if (!prefix || prefix->isEmpty()) return {};
  QByteArray bytes = *prefix;
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return QString::fromUtf8(bytes);
}

void writeLastSaveDir(const QString& file, const QString& folder) {
  if (file.isEmpty()) return;
  const QByteArray utf8 = folder.toUtf8();
  if (utf8.isEmpty()) return;
  QString error;
  vorlenta::fileio::ensureDir(QFileInfo(file).absolutePath(), 0700, &error);
  vorlenta::fileio::writeFileAtomic(file, utf8, 0600, false, &error, vorlenta::fileio::ReplacedMode::Given);
}

QString proposeSavePath(const QString& lastDirFile, const QString& picturesFolder, const QDateTime& local) {
  QString folder = readLastSaveDir(lastDirFile);
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) folder.clear();
  if (folder.isEmpty()) folder = picturesFolder;
  const QString name = proposedSaveName(local);
  if (folder.isEmpty()) return name;
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool writeImageFile(const QString& path, const QByteArray& bytes, QString* error) {
  if (path.isEmpty()) return false;
  QString failure;
  // A link stays a link: the file it points to is written (where a plain open would
  // follow the link).
  const QString target = vorlenta::fileio::writeTargetOf(path, &failure);
  // Replacing a device node or a folder by a renamed file would be worse than failing.
  if (!target.isEmpty() && vorlenta::fileio::exists(target) && !QFileInfo(target).isFile())
    failure = QStringLiteral("not a regular file: %1").arg(target);
  else if (!target.isEmpty() && vorlenta::fileio::writeFileAtomic(target, bytes, 0666, true, &failure))
    return true;
  if (error) *error = failure;
  return false;
}

QString showCaptureSaveDialog(QWidget* owner, const QString& initialPath) {
  // On the heap: the owner may go away while the dialog runs (a quit), taking it along.
  QPointer<QFileDialog> dialog = new QFileDialog(owner, QStringLiteral("保存截图"));
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  // The toolkit's own dialog: a desktop's native one is no window of ours to lift above
  // the overlay.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({QStringLiteral("PNG 图片 (*.png)"), QStringLiteral("所有文件 (*)")});
  dialog->setDefaultSuffix(QStringLiteral("png"));
  const QFileInfo initial(initialPath);
  if (initial.isAbsolute()) dialog->setDirectory(initial.absolutePath());
  dialog->selectFile(initial.fileName());
  // The annotate window stays on top of everything; the dialog must open above it.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Centred on the screen the user works on: over an owner that spans every screen no
  // window manager places it.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    const QSize size = dialog->sizeHint().expandedTo(dialog->size()).boundedTo(area.size());
    dialog->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
  }
  const int result = dialog->exec();
  if (!dialog) return {};
  const QStringList files = dialog->selectedFiles();
  delete dialog.data();
  if (result != QDialog::Accepted) return {};
  return files.isEmpty() ? QString() : files.first();
}

void showSaveNotice(QWidget* owner, const QString& text) {
  // On the heap: the owner may go away while the message runs (a quit), taking it along.
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Warning, save_texts::noticeTitle(), text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  // Above the annotate window, which stays on top of everything.
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box->exec();
  delete box.data();
}

bool saveCaptureAs(const QByteArray& png, QWidget* owner, const SaveAsEnv& env) {
  if (png.isEmpty()) return false;
  const QString initial = proposeSavePath(env.lastDirFile, env.picturesFolder, env.now);
  const QString chosen = env.dialog ? env.dialog(owner, initial) : QString();
  if (chosen.isEmpty()) {
    NativeLog("[ANNOTATE] save-as cancelled by user");
    return false;
  }
  QString error;
  if (!writeImageFile(chosen, png, &error)) {
    NativeLog("[ANNOTATE] save-as open failed");
    if (vorlenta::fileio::isRefusedLink(error) && env.notice) env.notice(owner, save_texts::refusedLink(chosen));
    return false;
  }
  writeLastSaveDir(env.lastDirFile, QFileInfo(chosen).absolutePath());
  NativeLog("[ANNOTATE] saved(另存为) %lld bytes", static_cast<long long>(png.size()));
  return true;
}

bool saveCaptureAs(const QByteArray& png, QWidget* owner) {
  return saveCaptureAs(png, owner,
                       {lastSaveDirPath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        QDateTime::currentDateTime(), &showCaptureSaveDialog, &showSaveNotice});
}

}  // namespace host::capture
