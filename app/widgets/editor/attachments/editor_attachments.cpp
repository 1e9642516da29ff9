/*
 * Keeps the attachment list of one editor and adds, saves, removes and loads its files through
 * replaceable service functions. A picked file goes from pickAttachment() to addFile(), which
 * checks it, reads it on a worker thread and appends it with its content in memory.
 * loadInitialData() fetches the content of listed items and notes those that are missing;
 * setMediaRows() takes in new synchronisation states and has the missing ones tried again.
 * itemsChanged tells the display to refresh, while attachmentsChanged goes out only for additions
 * and removals. Callbacks hold the object weakly, and their futures finish even when it has gone.
 */
#include "app/widgets/editor/attachments/editor_attachments.h"

#include "app/widgets/editor/rich_text_editor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "app/core/foundation/pending_saves.h"
#include "app/core/media/attachment_store.h"
#include "app/core/quota/attachment_types.h"
#include "app/widgets/editor/attachments/attachment_texts.h"
#include "app/widgets/toast/hint_dialog.h"
#include "common/atomic_file.h"
#include "common/futures.h"

namespace app::widgets::editor {

using app::media::AttachmentItem;
using app::media::AttachmentStore;
namespace futures = vorlenta::futures;

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The open-file dialog of the toolkit (the host has no open-file channel).
QFuture<QString> pickWithDialog(QWidget* context, const QList<FileTypeGroup>& groups) {
  // getOpenFileName() blocks until the dialog closes, so the future is already finished when it is
  // handed out. A cancelled dialog gives an empty path.
  return futures::readyFuture(QFileDialog::getOpenFileName(context, QString(), QString(), fileDialogFilter(groups)));
}

// Turns an exception from the future into nullopt. For a content read the result is therefore
// nested: an empty outer optional means the read failed, an empty inner one that it worked but
// found no content.
template <class T>
std::optional<T> valueOf(QFuture<T> done) {
  try {
    return futures::takeResult(done);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// The reader keeps the bare pointer, so the store must outlive every copy of it.
std::function<QFuture<std::optional<QByteArray>>(const QString&)> AttachmentServices::storeReader(
    const AttachmentStore* store) {
  return [store](const QString& ref) { return store->readBytes(ref); };
}

// Both functions ask the controller at the time of the call, so later changes of its types take
// effect without a new setup. They hold its address, so it must outlive these services.
void AttachmentServices::useTypes(const app::quota::AttachmentTypesController& types) {
  const app::quota::AttachmentTypesController* source = &types;
  allows = [source](const QString& ext) { return source->allows(ext); };
  allowedExtensions = [source] {
    QStringList out;
    for (const auto& type : source->types()) out.append(type.ext);
    return out;
  };
}

EditorAttachments::EditorAttachments(QWidget* view, QList<AttachmentItem> initial, AttachmentServices services,
                                     QObject* parent)
    : QObject(parent), view_(view), items_(std::move(initial)), services_(std::move(services)) {
  if (!services_.pickFile) services_.pickFile = pickWithDialog;
  if (!services_.newRef) services_.newRef = newUuid;
  if (!services_.hint) {
    services_.hint = [](QWidget* context, const QString& message) { (void)showHintDialog(context, message); };
  }
  if (!services_.allows) services_.allows = [](const QString&) { return false; };
  if (!services_.allowedExtensions) services_.allowedExtensions = [] { return QStringList(); };
}

// Tells whether the view widget still exists, not whether it is visible on screen.
bool EditorAttachments::shown() const { return !view_.isNull(); }

void EditorAttachments::hint(const QString& message) {
  if (shown()) services_.hint(view_, message);
}

// For changes the owner has to save. Changes that come from outside or from loading emit
// itemsChanged alone, so they are not reported back as edits.
void EditorAttachments::notify() {
  emit itemsChanged();
  emit attachmentsChanged(QList<AttachmentItem>(items_));
}

QStringList EditorAttachments::allowedList() const {
  return allowedAttachmentExtensions(services_.allowedExtensions());
}

// The local reference wins when a text matches both maps.
std::optional<MediaStatus> EditorAttachments::mediaStatusOf(const QString& ref) const {
  if (auto it = byLocalRef_.constFind(ref); it != byLocalRef_.constEnd()) return *it;
  if (auto it = byServerRef_.constFind(ref); it != byServerRef_.constEnd()) return *it;
  return std::nullopt;
}

ChipLook EditorAttachments::chipLook(const AttachmentItem& item, bool dark) const {
  return attachmentChipLook(item, missing_, byLocalRef_, dark);
}

// A cancelled dialog, a failed one and a vanished object all end quietly with a finished future.
// Otherwise the future finishes with that of addFile(), so waiting on it covers the read as well.
QFuture<void> EditorAttachments::pickAttachment() {
  auto promise = futures::makePromise<void>();
  QPointer<EditorAttachments> self = this;
  futures::whenDone(services_.pickFile(view_, attachmentTypeGroups(allowedList())), [self, promise](QFuture<QString> f) {
    const std::optional<QString> path = valueOf(f);
    if (!self || !path || path->isEmpty()) {
      futures::resolve(promise);
      return;
    }
    futures::forward(self->addFile(*path), promise);
  });
  return promise->future();
}

// Checks twice: first by name and length on disk, so that an unsuitable file is refused without
// being read, then with the size found by the read and the list as it is by then.
QFuture<void> EditorAttachments::addFile(const QString& path) {
  // Cleaned before the checks, so that the name compared with the list is the name that is later
  // stored.
  const QString name = app::editor::safeAttachmentName(QFileInfo(path).fileName());
  const qint64 size = QFileInfo(path).size();
  const QStringList allowed = allowedList();
  const AttachmentAddCheck check =
      checkNewAttachment(name, size, items_, services_.allows, supportedExtSummary(allowed), services_.limit);
  if (check.outcome != AttachmentAddCheck::Outcome::ok) {
    hint(check.message);
    return futures::readyFuture(true) | futures::then([](bool) {});
  }
  auto promise = futures::makePromise<void>();
  // Until the file is in the list (or refused), the addition is an edit under way of the
  // editor: its owner's saves, a quit or an account change let it land and save it with
  // the rest.
  std::function<void()> landed;
  if (auto* editor = qobject_cast<RichTextEditor*>(view_.data())) landed = editor->beginEdit();
  else PendingSaves::trackEdit(promise->future());
  QPointer<EditorAttachments> self = this;
  const qint64 limit = services_.limit;
  // The worker gets copies of the path and the limit and does not touch this object.
  futures::whenDone(QtConcurrent::run([path, limit] { return AttachmentStore::readPickedFile(path, limit); }),
                    [self, promise, name, landed](QFuture<AttachmentStore::PickedFile> f) {
                      // Settled once the list has its new item and the owner was told.
                      const auto settle = qScopeGuard([promise, landed] {
                        // Runs on every way out of the callback, refusals and a vanished object
                        // included; otherwise the editor's edit would stay open and the future
                        // would never finish. `landed` is empty when the view is not a
                        // RichTextEditor.
                        if (landed) landed();
                        futures::resolve(promise);
                      });
                      if (!self) return;
                      const std::optional<AttachmentStore::PickedFile> file = valueOf(f);
                      if (!file || file->status == AttachmentStore::PickedFile::Status::Unreadable) {
                        self->hint(attachment_texts::addFailed());
                        return;
                      }
                      // The file may have changed between the checks and the read.
                      const AttachmentAddCheck again = checkNewAttachment(
                          name, file->size, self->items_, [](const QString&) { return true; }, QString(),
                          self->services_.limit);
                      if (file->status == AttachmentStore::PickedFile::Status::TooLarge ||
                          again.outcome != AttachmentAddCheck::Outcome::ok) {
                        // The reader may report a file as too large where the second check passes;
                        // the text is then built here, so that no refusal goes without a message.
                        self->hint(again.outcome != AttachmentAddCheck::Outcome::ok
                                       ? again.message
                                       : app::editor::attachmentTooLargeText(file->size, self->services_.limit));
                        return;
                      }
                      // The list's length becomes the sort value: with three items present the new
                      // one gets 3.
                      self->items_.append(
                          makeAttachmentItem(self->services_.newRef(), name, file->bytes, self->items_.size()));
                      self->notify();
                    });
  return promise->future();
}

// Content held in memory is used directly, otherwise it is read from the store; both ways end in
// writeTo(), which asks for a path and writes. The future says only that the attempt is over, not
// that a file was written.
QFuture<void> EditorAttachments::saveAttachment(const AttachmentItem& item) {
  auto promise = futures::makePromise<void>();
  QPointer<EditorAttachments> self = this;
  auto writeTo = [self, promise, name = item.name()](const QByteArray& content) {
    if (!self || !self->services_.pickSavePath) {
      futures::resolve(promise);
      return;
    }
    futures::whenDone(self->services_.pickSavePath(name), [self, promise, content](QFuture<QString> f) {
      // A cancelled or failed dialog leaves no path, and nothing is written.
      const std::optional<QString> path = valueOf(f);
      if (path && !path->isEmpty()) {
        QString error;
        // Errors stay silent, but for a link that is not followed: the user must not
        // take that for a save.
        if (!vorlenta::fileio::writeFileAtomic(*path, content, 0666, false, &error) &&
            vorlenta::fileio::isRefusedLink(error) && self)
          self->hint(attachment_texts::saveRefusedLink(*path));
      }
      futures::resolve(promise);
    });
  };
  // The content is what follows the first comma: "data:text/plain;base64,SGk=" gives "SGk=", which
  // decodes to "Hi". A data URI without a comma falls through to the store.
  if (item.dataUri() && item.dataUri()->contains(QLatin1Char(','))) {
    const QString uri = *item.dataUri();
    writeTo(QByteArray::fromBase64(uri.mid(uri.indexOf(QLatin1Char(',')) + 1).toLatin1()));
    return promise->future();
  }
  if (!services_.readBytes) {
    hint(attachment_texts::notSyncedYet());
    futures::resolve(promise);
    return promise->future();
  }
  futures::whenDone(services_.readBytes(item.fileRef()),
                    [self, promise, writeTo](QFuture<std::optional<QByteArray>> f) {
                      const std::optional<std::optional<QByteArray>> bytes = valueOf(f);
                      if (!bytes) {  // a read error: silent
                        futures::resolve(promise);
                        return;
                      }
                      // The read worked but the store has no content for this reference yet, which
                      // the user is told, unlike a read error.
                      if (!*bytes) {
                        if (self) self->hint(attachment_texts::notSyncedYet());
                        futures::resolve(promise);
                        return;
                      }
                      writeTo(**bytes);
                    });
  return promise->future();
}

void EditorAttachments::removeAttachment(const AttachmentItem& item) {
  if (!shown()) return;
  const qsizetype i = items_.indexOf(item);
  // An item that has left the list in the meantime changes nothing, so the owner is not told of an
  // edit.
  if (i < 0) return;
  items_.removeAt(i);
  notify();
}

// Takes over a list from outside, hence no attachmentsChanged. The missing marks belong to the old
// items and are found anew by the load. A load still running for the old list does no harm to the
// new one, as it looks its items up again before it changes anything.
void EditorAttachments::replaceItems(const QList<AttachmentItem>& items) {
  items_ = items;
  missing_.clear();
  emit itemsChanged();
  (void)loadInitialData();
}

// Reads one item after the other, over a snapshot, because the list can change between two reads.
// Items that already hold their data are skipped: if the first of three does, the reads start at
// index 1.
QFuture<void> EditorAttachments::loadInitialData() {
  auto promise = futures::makePromise<void>();
  if (!services_.readBytes) {
    futures::resolve(promise);
    return promise->future();
  }
  const QList<AttachmentItem> snapshot = items_;
  QPointer<EditorAttachments> self = this;
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  // The pending read holds the loop; the loop only refers to itself weakly.
  *step = [self, promise, snapshot, weak = std::weak_ptr(step)](qsizetype i) {
    while (i < snapshot.size() && snapshot[i].dataUri()) ++i;
    if (!self || i >= snapshot.size()) {
      futures::resolve(promise);
      return;
    }
    const AttachmentItem item = snapshot[i];
    // The lock succeeds because a running step is still owned, by this function on the first round
    // and by the finished read's callback later. Without this strong reference the loop would be
    // gone before the read returns.
    futures::whenDone(self->services_.readBytes(item.fileRef()), [self, promise, step = weak.lock(), item, i](
                                                                     QFuture<std::optional<QByteArray>> f) {
      const std::optional<std::optional<QByteArray>> bytes = valueOf(f);
      if (!self || !bytes) {  // a read error ends the load
        futures::resolve(promise);
        return;
      }
      const QString key = item.fileRef();
      if (*bytes) {
        // The current list counts, not the snapshot. An item that was changed during the read no
        // longer compares equal, so its file reference is the second way to find it; if that fails
        // too, the content is dropped.
        qsizetype at = self->items_.indexOf(item);
        if (at < 0) {
          for (qsizetype j = 0; j < self->items_.size() && at < 0; ++j)
            if (self->items_[j].fileRef() == key) at = j;
        }
        if (at >= 0) {
          const QString uri = QStringLiteral("data:") + item.mime() + QStringLiteral(";base64,") +
                              QString::fromLatin1((*bytes)->toBase64());
          self->items_[at] = self->items_[at].copyWith(std::nullopt, uri);
          emit self->itemsChanged();
        }
      } else if (item.serverRef() && !item.serverRef()->isEmpty()) {
        // Marked as missing only while an item with this reference is still listed. An item
        // without a server reference is never marked here.
        for (const AttachmentItem& current : self->items_) {
          if (current.fileRef() == key) {
            self->missing_.insert(key);
            emit self->itemsChanged();
            break;
          }
        }
      }
      (*step)(i + 1);
    });
  };
  (*step)(0);
  return promise->future();
}

// Replaces both lookup maps as a whole, so states of rows no longer in `rows` disappear. The chips
// refresh at once with the new states; the missing marks follow when refreshMissing() has tried
// the store again.
void EditorAttachments::setMediaRows(const QList<MediaStatusRow>& rows) {
  if (!shown()) return;
  byLocalRef_.clear();
  byServerRef_.clear();
  for (const MediaStatusRow& row : rows) {
    const MediaStatus status{row.serverRef.isEmpty() ? std::nullopt : std::optional<QString>(row.serverRef),
                             row.failReason.isEmpty() ? std::nullopt : std::optional<QString>(row.failReason)};
    byLocalRef_.insert(row.localRef, status);
    // Rows without a server reference would all share the empty key and overwrite each other.
    if (!row.serverRef.isEmpty()) byServerRef_.insert(row.serverRef, status);
  }
  emit itemsChanged();
  (void)refreshMissing();
}

// Tries the marked references again and clears the marks of those that can now be read. The bytes
// serve only as proof and are not put into the items; saveAttachment() reads them again when
// needed.
QFuture<void> EditorAttachments::refreshMissing() {
  auto promise = futures::makePromise<void>();
  if (missing_.isEmpty() || !services_.readBytes) {
    futures::resolve(promise);
    return promise->future();
  }
  const QStringList keys(missing_.cbegin(), missing_.cend());
  auto found = std::make_shared<QStringList>();
  QPointer<EditorAttachments> self = this;
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  *step = [self, promise, keys, found, weak = std::weak_ptr(step)](qsizetype i) {
    if (!self || i >= keys.size()) {
      // The finds are applied together at the end, so the chips are rebuilt once and not after
      // each read.
      if (self && !found->isEmpty()) {
        for (const QString& key : *found) self->missing_.remove(key);
        emit self->itemsChanged();
      }
      futures::resolve(promise);
      return;
    }
    futures::whenDone(self->services_.readBytes(keys[i]), [found, step = weak.lock(), key = keys[i], i](
                                                                 QFuture<std::optional<QByteArray>> f) {
      const std::optional<std::optional<QByteArray>> bytes = valueOf(f);
      // A failed read counts as still missing and the loop goes on, whereas in loadInitialData()
      // it ends the load.
      if (bytes && *bytes) found->append(key);
      (*step)(i + 1);
    });
  };
  (*step)(0);
  return promise->future();
}

}  // namespace app::widgets::editor
