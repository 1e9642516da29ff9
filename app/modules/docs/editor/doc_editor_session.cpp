#include "app/modules/docs/editor/doc_editor_session.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "app/core/media/attachment_writes.h"
#include "app/core/media/media_holds.h"
#include "app/core/richdoc/delta_image.h"
#include "app/modules/docs/data/document_dao.h"
#include "common/futures.h"
#include "common/json.h"

#include <QPointer>

namespace app::docs {

namespace {

const char* const kFieldsFailed = "DocEditor 保存字段异常已忽略: ";
const char* const kBodyFailed = "DocEditor 保存详情异常已忽略: ";

class AttachmentWriteFailed : public std::runtime_error {
 public:
  explicit AttachmentWriteFailed(const QString& ref)
      : std::runtime_error(("attachment file not written: " + ref).toStdString()) {}
};

// Writes the files one after another; the first that fails fails the future.
QFuture<void> writeFilesInTurn(std::function<QFuture<bool>(const QString&, const QByteArray&)> save, QObject* ctx,
                               QList<media::AttachmentWrite> writes) {
  if (!save || writes.isEmpty()) return QtFuture::makeReadyFuture();
  const media::AttachmentWrite first = writes.takeFirst();
  return save(first.ref, first.bytes)
      | vorlenta::futures::then(ctx,
            [save, ctx, writes, ref = first.ref](bool ok) {
              if (!ok) throw AttachmentWriteFailed(ref);
              return writeFilesInTurn(save, ctx, writes);
            })
      | vorlenta::futures::unwrap();
}

// The saves (and body reads) of each document, in turn, for every editor of it.
vorlenta::futures::SerialQueue& docWrites() {
  static vorlenta::futures::SerialQueue queue;
  return queue;
}

// Runs `step` in the document's turn; the answer never fails: a failure is logged after
// `prefix` and reported to `settled` (false), success too (true).
QFuture<void> inTurn(const QString& docId, std::function<QFuture<void>()> step, const char* prefix,
                     std::function<void(bool ok)> settled) {
  auto answer = vorlenta::futures::makePromise<void>();
  // The program does not close the database before the step has ended.
  PendingSaves::track(answer->future());
  vorlenta::futures::whenDone(docWrites().enqueue(docId, std::move(step)),
                              [answer, prefix, settled = std::move(settled)](QFuture<void> done) {
                                bool ok = true;
                                try {
                                  vorlenta::futures::takeResult(done);
                                } catch (...) {
                                  ok = false;
                                  dlog(QString::fromUtf8(prefix) +
                                       vorlenta::futures::errorText(std::current_exception()));
                                }
                                settled(ok);
                                vorlenta::futures::resolve(answer);
                              });
  return answer->future();
}

}  // namespace

unsigned changedDocHeaderFields(const DocHeaderValues& a, const DocHeaderValues& b) {
  unsigned f = 0;
  if (a.title != b.title) f |= kDocTitle;
  if (a.icon != b.icon) f |= kDocIcon;
  if (a.priority != b.priority) f |= kDocPriority;
  if (a.categoryId != b.categoryId || a.groupId != b.groupId) f |= kDocCategory | kDocGroup;
  return f;
}

DocumentChanges docHeaderChanges(const DocHeaderValues& v, unsigned fields) {
  DocumentChanges c;
  if (fields & kDocTitle) c.title = v.title.trimmed();
  if (fields & kDocIcon) {
    c.icon = v.icon;
    c.clearIcon = !v.icon;
  }
  if (fields & kDocPriority) c.priority = v.priority;
  if (fields & (kDocCategory | kDocGroup)) {
    c.categoryId = v.categoryId;
    c.groupId = v.groupId;
    c.clearGroup = !v.groupId;
  }
  return c;
}

QString editorBodyFor(const QString& decodedText, bool* readable) {
  const QByteArray utf8 = decodedText.toUtf8();
  auto doc = vorlenta::json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
  const bool ok = doc && doc->is_array();
  if (readable) *readable = ok;
  if (!ok || doc->empty()) return QStringLiteral(R"([{"insert":"\n"}])");
  return decodedText;
}

StoredDocBody storedDocBodyOf(const std::optional<db::DocumentDetail>& row) {
  if (!row) return {};
  return StoredDocBody{row->detail, row->attachments};
}

QFuture<void> writeDocBody(std::shared_ptr<DocumentDao> dao, const DocEditorMedia& media, const QString& docId,
                           const QString& editorText, const QList<media::AttachmentItem>& attachments,
                           std::function<void(const StoredDocBody&)> written) {
  QObject* ctx = dao.get();
  QFuture<QMap<QString, QString>> refs =
      media.serverRefs ? media.serverRefs() : QtFuture::makeReadyFuture(QMap<QString, QString>());
  return refs
      | vorlenta::futures::then(ctx,
            [dao, media, ctx, docId, editorText, attachments, written](const QMap<QString, QString>& serverRefs) {
              QFuture<QString> stored =
                  media.imageStore ? richdoc::DeltaImage::encodeForStorage(editorText, serverRefs,
                                                                           richdoc::DeltaImage::kImageByteLimit,
                                                                           media.imageStore)
                                   : QtFuture::makeReadyFuture(editorText);
              const QList<media::AttachmentItem> items = media::withServerRefs(attachments, serverRefs);
              return stored
                  | vorlenta::futures::then(ctx,
                        [dao, media, ctx, docId, items, written](const QString& storedText) {
                          // The body and its media rows go in one transaction: a write cut
                          // off leaves neither.
                          return writeFilesInTurn(media.saveAttachment, ctx, media::attachmentWrites(items))
                              | vorlenta::futures::then(ctx,
                                    [dao, media, docId, storedText, items]() -> QFuture<void> {
                                      const QString attachmentsJson = media::AttachmentItem::listToJson(items);
                                      return media::writeWithMediaRows(
                                          media.registerMedia, docId, storedText, items,
                                          dao->detailWrite(docId, attachmentsJson, storedText),
                                          [dao, docId, attachmentsJson, storedText] {
                                            return dao->saveDetail(docId, attachmentsJson, storedText);
                                          });
                                    })
                              | vorlenta::futures::unwrap()
                              | vorlenta::futures::then(ctx, [storedText, items, written] {
                                  if (written) written(StoredDocBody{storedText, media::AttachmentItem::listToJson(items)});
                                });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

DocEditorSession::DocEditorSession(std::shared_ptr<DocumentDao> dao, const db::Document& row, bool embedded,
                                   DocEditorMedia media, QObject* parent)
    : QObject(parent), dao_(std::move(dao)), docId_(row.id), embedded_(embedded), media_(std::move(media)) {
  values_.title = row.title;
  values_.icon = row.icon;
  values_.priority = row.priority;
  values_.categoryId = row.categoryId;
  values_.groupId = row.groupId;
  fieldTimer_.setSingleShot(true);
  fieldTimer_.setInterval(media_.fieldDelayMs);
  bodyTimer_.setSingleShot(true);
  bodyTimer_.setInterval(media_.bodyDelayMs);
  connect(&fieldTimer_, &QTimer::timeout, this, [this] {
    saveFields();
    // A body whose write failed goes again with the next save.
    if (bodyDirty_ && !bodyTimer_.isActive() && bodyWrites_ == 0) saveBody();
  });
  connect(&bodyTimer_, &QTimer::timeout, this, [this] { saveBody(); });
  quitFlush_ = PendingSaves::add([this] { return saveBeforeQuit(); });
}

DocEditorSession::~DocEditorSession() { dispose(); }

void DocEditorSession::load() {
  if (loaded_ || loading_ || !dao_) return;
  loading_ = true;
  QPointer<DocEditorSession> self(this);
  readBody([self](const ReadBody& got) {
    if (!self) return;
    self->takeBody(got);
    self->loaded_ = true;
    self->loading_ = false;
    emit self->loaded();
    self->watchBody();
  });
}

void DocEditorSession::readBody(std::function<void(const ReadBody&)> take) {
  QPointer<DocEditorSession> self(this);
  auto dao = dao_;
  auto images = media_.imageStore;
  const QString id = docId_;
  // In the document's turn: a save of another editor that still runs is read back whole.
  auto read = [self, dao, images, id, take = std::move(take)]() -> QFuture<void> {
    if (!self) return QtFuture::makeReadyFuture();
    QObject* ctx = dao.get();
    return dao->getDetail(id)
        | vorlenta::futures::then(ctx,
              [images](std::optional<db::DocumentDetail> row) {
                const StoredDocBody stored = storedDocBodyOf(row);
                const QString text = stored.detail.value_or(QStringLiteral("[]"));
                QFuture<QString> decoded = images ? richdoc::DeltaImage::decodeForEditor(text, images)
                                                  : QtFuture::makeReadyFuture(text);
                return decoded | vorlenta::futures::then([stored](QString editorText) {
                  return ReadBody{stored, std::move(editorText)};
                });
              })
        | vorlenta::futures::unwrap()
        | vorlenta::futures::then(ctx, [take](const ReadBody& got) { take(got); });
  };
  ++bodyReads_;
  inTurn(docId_, read, kBodyFailed, [self](bool) {
    if (!self) return;
    self->loading_ = false;
    --self->bodyReads_;
  });
}

void DocEditorSession::takeBody(const ReadBody& got) {
  bool readable = true;
  initialBody_ = editorBodyFor(got.editorText, &readable);
  bodyReadable_ = readable;
  bodyEdited_ = false;
  attachments_ = media::AttachmentItem::listFromJson(got.stored.attachments);
  shownBody_ = got.stored;
}

void DocEditorSession::watchBody() {
  if (!dao_ || disposed_) return;
  bodyWatch_ = dao_->watchDetail(docId_, this, [this](const std::optional<db::DocumentDetail>& row) {
    // A delivered row may be older than a write of this session that ended meanwhile: it
    // only says that the body changed, the stored one is read afresh.
    if (storedDocBodyOf(row) != shownBody_) followStoredBody();
  });
}

void DocEditorSession::followStoredBody() {
  if (disposed_ || !loaded_ || flushedForClose_) return;
  // Edits here that are not written yet win: they are saved over it, and the stored
  // body is looked at again once they are.
  if (bodyHeld()) {
    bodyMissed_ = true;
    return;
  }
  bodyMissed_ = false;
  const quint64 generation = ++bodyGeneration_;
  QPointer<DocEditorSession> self(this);
  readBody([self, generation](const ReadBody& got) {
    // Dropped when the body was edited here meanwhile, or a newer read overtook it.
    if (!self || self->disposed_ || self->bodyGeneration_ != generation) return;
    if (self->bodyHeld()) {
      self->bodyMissed_ = true;
      return;
    }
    if (got.stored == self->shownBody_) return;
    self->takeBody(got);
    emit self->bodyReloaded();
  });
}

void DocEditorSession::changeHeader(const std::function<void(DocHeaderValues&)>& edit) {
  const DocHeaderValues before = values_;
  edit(values_);
  dirty_ |= changedDocHeaderFields(before, values_);
  scheduleFields();
}

bool DocEditorSession::refreshFromStored(const db::Document& row) {
  if (row.id != docId_) return false;
  const unsigned held = heldFields();
  DocHeaderValues v = values_;
  if (!(held & kDocTitle)) v.title = row.title;
  if (!(held & kDocIcon)) v.icon = row.icon;
  if (!(held & kDocPriority)) v.priority = row.priority;
  if (!(held & (kDocCategory | kDocGroup))) {
    v.categoryId = row.categoryId;
    v.groupId = row.groupId;
  }
  if (v == values_) return false;
  values_ = v;
  return true;
}

void DocEditorSession::markBodyEdited() {
  ++bodyGeneration_;  // a read under way no longer applies
  flushedForClose_ = false;
  bodyEdited_ = true;
  bodyDirty_ = true;
  scheduleBody();
}

void DocEditorSession::bodyChanged() { markBodyEdited(); }

void DocEditorSession::setAttachments(const QList<media::AttachmentItem>& items) {
  attachments_ = items;
  markBodyEdited();
}

void DocEditorSession::scheduleFields() {
  unsaved_ = true;
  if (embedded_) fieldTimer_.start();
}

void DocEditorSession::scheduleBody() {
  unsaved_ = true;
  if (embedded_) bodyTimer_.start();
}

void DocEditorSession::clearUnsavedWhenIdle() {
  // A body whose write failed is still unsaved, whatever a later header save says.
  if (!fieldTimer_.isActive() && !bodyTimer_.isActive() && !dirty_ && !bodyDirty_) unsaved_ = false;
}

QFuture<void> DocEditorSession::saveFields(bool always) {
  if (!dao_) return QtFuture::makeReadyFuture();
  const unsigned fields = dirty_;
  if (!fields && !always) {
    clearUnsavedWhenIdle();
    return QtFuture::makeReadyFuture();
  }
  dirty_ = 0;
  inFlight_ |= fields;
  ++fieldSaves_;
  auto dao = dao_;
  const QString id = docId_;
  const DocumentChanges changes = docHeaderChanges(values_, fields);
  QPointer<DocEditorSession> self(this);
  return inTurn(
      docId_, [dao, id, changes] { return dao->updateDocument(id, changes); }, kFieldsFailed,
      [self, fields](bool ok) {
        if (!self) return;
        if (--self->fieldSaves_ == 0) self->inFlight_ = 0;
        if (ok) {
          self->clearUnsavedWhenIdle();
        } else {
          self->dirty_ |= fields;  // saved with the next save, or when the editor goes
          self->unsaved_ = true;
          ++self->failedSaves_;
        }
      });
}

QFuture<void> DocEditorSession::saveBody() {
  if (!dao_ || !loaded_) return QtFuture::makeReadyFuture();
  // A body that did not decode stays as it is stored until the user edits it.
  if (!bodyReadable_ && !bodyEdited_) {
    clearUnsavedWhenIdle();
    return QtFuture::makeReadyFuture();
  }
  std::optional<QString> text;
  try {
    if (bodySource_) text = bodySource_();
  } catch (...) {
    dlog(QString::fromUtf8(kBodyFailed) + errorText(std::current_exception()));
    ++failedSaves_;
    return QtFuture::makeReadyFuture();
  }
  if (!text || *text == QLatin1String("[]")) {
    dlog(QString::fromUtf8(kBodyFailed) + QStringLiteral("the body has no stored form"));
    ++failedSaves_;
    return QtFuture::makeReadyFuture();
  }
  // The text and attachments of this moment, written in the document's turn.
  auto dao = dao_;
  DocEditorMedia media = media_;
  const QString id = docId_;
  const QList<media::AttachmentItem> attachments = attachments_;
  QPointer<DocEditorSession> self(this);
  auto written = [self](const StoredDocBody& stored) {
    if (self) self->shownBody_ = stored;
  };
  bodyDirty_ = false;
  ++bodyWrites_;
  QFuture<void> done = inTurn(
      docId_,
      [dao, media, id, body = *text, attachments, written] {
        return writeDocBody(dao, media, id, body, attachments, written);
      },
      kBodyFailed, [self](bool ok) {
        if (!self) return;
        --self->bodyWrites_;
        if (ok) {
          self->clearUnsavedWhenIdle();
        } else {
          self->bodyDirty_ = true;  // the edits are still only here
          self->unsaved_ = true;
          ++self->failedSaves_;
        }
        if (self->bodyMissed_) self->followStoredBody();  // a change made elsewhere meanwhile
      });
  // The body's pictures stay stored until it is written, also when the editor goes first.
  if (!media.imageStore) return done;
  return media::heldUntilDone(media.imageStore->holds(), richdoc::DeltaImage::collectEditorRefs(*text), done);
}

QFuture<void> DocEditorSession::flush() {
  QList<QFuture<void>> saves;
  if (fieldTimer_.isActive() || dirty_) {
    fieldTimer_.stop();
    saves << saveFields();
  }
  // Also a body whose earlier write failed: it is written again.
  if (bodyTimer_.isActive() || bodyDirty_) {
    bodyTimer_.stop();
    saves << saveBody();
  }
  if (saves.isEmpty()) return QtFuture::makeReadyFuture();
  return vorlenta::futures::whenAll(saves.begin(), saves.end()) | vorlenta::futures::then([](QList<QFuture<void>>) {});
}

QFuture<bool> DocEditorSession::saveAll() {
  fieldTimer_.stop();
  bodyTimer_.stop();
  const int before = failedSaves_;
  QList<QFuture<void>> saves{saveFields(true)};
  // The body only when it was edited here: the shown one may be older than the stored one.
  if (bodyDirty_) saves << saveBody();
  // A write that failed (or a body without a stored form) keeps its part held.
  QPointer<DocEditorSession> self(this);
  return vorlenta::futures::whenAll(saves.begin(), saves.end())
      | vorlenta::futures::then(this, [self, before](QList<QFuture<void>>) {
          return self && self->failedSaves_ == before;
        });
}

void DocEditorSession::discard() {
  fieldTimer_.stop();
  bodyTimer_.stop();
  dirty_ = 0;
  bodyDirty_ = false;
  unsaved_ = false;
  // An edit that lands after it (a paste answered late) goes with the rest.
  discarded_ = true;
}

QFuture<void> DocEditorSession::saveBeforeQuit() {
  flushedForClose_ = true;
  fieldTimer_.stop();
  bodyTimer_.stop();
  if (dao_ && !discarded_) {
    // As when the editor goes: the header fields and the body edited here that are not
    // stored yet (a body whose write failed included), as they are now.
    if (dirty_) saveFields();
    if (bodyDirty_) saveBody();
  }
  // In the document's turn: answers after the saves queued before it.
  return docWrites().enqueue(docId_, [] { return QtFuture::makeReadyFuture(); });
}

void DocEditorSession::dispose() {
  if (disposed_) return;
  disposed_ = true;
  quitFlush_.reset();  // the saves started below are tracked by themselves
  fieldTimer_.stop();
  bodyTimer_.stop();
  // Both saves read the title and the body now, before the editor's parts go; the body
  // only when it has edits here not stored yet (a header change writes only the header),
  // also when its write failed and a later header save succeeded.
  if (!discarded_) {
    if (dirty_) saveFields();
    if (bodyDirty_) saveBody();
  }
  bodySource_ = nullptr;
  bodyWatch_.cancel();
}

}  // namespace app::docs
