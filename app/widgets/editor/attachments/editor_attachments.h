#pragma once
// The attachments of the detail an editor edits: the list (copied once from the
// owner's initial list), adding a picked file, saving one to disk, removing one, the
// content loaded when the editor opens, the files not yet on this device, and the
// synchronisation state kept from the media reference rows. Every addition and removal
// is reported to the owner (attachmentsChanged), who writes the files and the list. An
// addition counts as an edit under way (PendingSaves) until the owner has been told, so
// a quit or an account change waits for it.
//
// New attachments live in memory as data URIs; nothing here writes the attachment store.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include "app/core/editor/media/attachment_limit.h"
#include "app/core/media/attachment_item.h"
#include "app/widgets/editor/attachments/attachment_rules.h"

class QWidget;

namespace app::media {
class AttachmentStore;
}
namespace app::quota {
class AttachmentTypesController;
}

namespace app::widgets::editor {

struct AttachmentServices {
  // Reads stored attachment files; none: nothing is loaded and every saved-file read misses.
  std::function<QFuture<std::optional<QByteArray>>(const QString& ref)> readBytes;
  // Whether an extension (lower case, no dot) may be attached, and the allowed list;
  // none: no type is known (a file with an extension is refused, the dialog offers all
  // files and the summary reads "无").
  std::function<bool(const QString& ext)> allows;
  std::function<QStringList()> allowedExtensions;
  // The open-file dialog: the chosen path, empty when cancelled.
  std::function<QFuture<QString>(QWidget* context, const QList<FileTypeGroup>& groups)> pickFile;
  // The save dialog (the host's "pickSavePath"): the chosen path, empty when cancelled.
  std::function<QFuture<QString>(const QString& suggestedName)> pickSavePath;
  // A new local reference (a UUID version 4 when left empty).
  std::function<QString()> newRef;
  // The hint dialog ("提示"); showHintDialog over `context` when left empty.
  std::function<void(QWidget* context, const QString& message)> hint;
  qint64 limit = app::editor::kAttachmentSizeLimit;

  // Reads through an attachment store (which must outlive the editor).
  static std::function<QFuture<std::optional<QByteArray>>(const QString&)> storeReader(
      const app::media::AttachmentStore* store);
  // `allows` and `allowedExtensions` over the app's attachment types (which must
  // outlive the editor; their later changes are followed).
  void useTypes(const app::quota::AttachmentTypesController& types);
};

// One row of the media reference table as the chips need it.
struct MediaStatusRow {
  QString localRef;
  QString serverRef;   // empty: not uploaded
  QString failReason;  // empty: none
};

class EditorAttachments : public QObject {
  Q_OBJECT
 public:
  // `view`: the editor's widget; hints show only while it is shown.
  EditorAttachments(QWidget* view, QList<app::media::AttachmentItem> initial, AttachmentServices services,
                    QObject* parent = nullptr);

  const QList<app::media::AttachmentItem>& items() const { return items_; }
  const QSet<QString>& missing() const { return missing_; }
  const MediaStatusMap& statusByLocalRef() const { return byLocalRef_; }
  // An image's status: by local reference, else by server reference; none when unknown.
  std::optional<MediaStatus> mediaStatusOf(const QString& ref) const;
  ChipLook chipLook(const app::media::AttachmentItem& item, bool dark) const;

  // The toolbar's "插入附件": picks a file and adds it.
  QFuture<void> pickAttachment();
  // Adds the file at `path` after the type, size and repeat checks (a refusal shows
  // its hint; a file above the limit is refused before its content is read).
  QFuture<void> addFile(const QString& path);
  // Writes one attachment to a path the user chooses.
  QFuture<void> saveAttachment(const app::media::AttachmentItem& item);
  void removeAttachment(const app::media::AttachmentItem& item);

  // The owner's list changed elsewhere (a body stored by another device): it replaces
  // this one and its files are loaded as when the editor opens. No edit: the owner is
  // not told (attachmentsChanged), only the chips are (itemsChanged).
  void replaceItems(const QList<app::media::AttachmentItem>& items);

  // Once when the editor opens: the content of listed attachments, one after the other.
  QFuture<void> loadInitialData();
  // New media rows (every emission of the watched table): both status maps are rebuilt,
  // then the missing files are checked again.
  void setMediaRows(const QList<MediaStatusRow>& rows);
  QFuture<void> refreshMissing();

 signals:
  // The list or a chip's state changed (redraw).
  void itemsChanged();
  // The owner's callback: the new list after an addition or removal.
  void attachmentsChanged(const QList<app::media::AttachmentItem>& items);

 private:
  bool shown() const;
  void hint(const QString& message);
  void notify();
  QStringList allowedList() const;

  QPointer<QWidget> view_;
  QList<app::media::AttachmentItem> items_;
  AttachmentServices services_;
  QSet<QString> missing_;
  MediaStatusMap byLocalRef_;
  MediaStatusMap byServerRef_;
};

}  // namespace app::widgets::editor
