#pragma once
// The document editor's working values and their saving, without widgets.
//
// Embedded (the detail pane), every change saves itself: the header (title, icon,
// priority, category, group) 400 ms after its last change, the body with its
// attachments 800 ms after its last change; leaving with unsaved changes starts both
// saves at once. Full screen, nothing is timed: save() stores both, cancel drops the
// changes. A part whose write failed stays held, whatever a later save of the other
// part says: it is written again by the next save, the switch to full screen, the
// leaving and the quit. A full-screen editor that goes with unsaved changes for another reason (the
// page is left, a sidebar entry is chosen) saves them too, so an edit is never lost
// silently.
//
// The header follows the stored row: a newer row (a change made from the list, a sync)
// gives its values to the fields not changed here, and a header save writes only the
// fields changed here (category and group go together). A field whose save is still
// running keeps its value until the save has ended.
//
// While it is open, the session is registered with PendingSaves: when the program quits
// or the account changes, what is unsaved is saved at once (as when the editor goes),
// and every save of the document that runs is awaited before the database closes.
//
// Saves of one document run one after another, also across editors of that document:
// a body save that still encodes pictures finishes before the next one starts, so the
// last text stored is the last one typed; loading a body waits for the saves before it.
//
// The body follows the stored one: when the stored body or attachments change elsewhere
// (a sync, another editor), the session takes them and reports bodyReloaded() while the
// body has no edits of its own that are not written yet; such edits win, they are
// saved over it. Only an edit of the text or of the attachments marks the body changed,
// and the body is written only after such an edit: a change of the header alone writes
// only the header, also when the editor goes, at a quit and by "保存", so a body stored
// elsewhere that is still being read is never overwritten with the shown one.
// A stored body that is not a JSON array opens as one empty line, and it is written only
// after the user edited the body, so the stored text stays as it was. A body save that cannot get the editor's text, or gets "[]" (the
// editor holds something without a stored form), writes nothing. A failed attachment
// file ends the body save before the detail row is written.

#include "app/core/database/app_database.h"
#include "app/core/database/tables.h"
#include "app/core/foundation/pending_saves.h"
#include "app/core/media/attachment_item.h"
#include "app/modules/docs/data/doc_store.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace app::richdoc {
class DeltaImageStore;
}

namespace app::docs {

class DocumentDao;

// What a body save uses besides the DAO; each part may be missing (its step is left out).
struct DocEditorMedia {
  std::shared_ptr<richdoc::DeltaImageStore> imageStore;
  // local reference → server reference of the media known to the server.
  std::function<QFuture<QMap<QString, QString>>()> serverRefs;
  // Writes an attachment's content under a reference; false (or a failed future) when it could not.
  std::function<QFuture<bool>(const QString& ref, const QByteArray& bytes)> saveAttachment;
  // Writes the body with `writeBody` and brings the document's media rows in line with
  // it (entity type "document"), in one transaction; answers false when there is no
  // media service to do so (nothing written: the body is then written alone).
  std::function<QFuture<bool>(const QString& docId, const QStringList& imageRefs,
                              const QList<media::AttachmentItem>& attachments,
                              std::function<void(db::Executor&)> writeBody)>
      registerMedia;
  int fieldDelayMs = 400;
  int bodyDelayMs = 800;
};

struct DocHeaderValues {
  QString title;
  std::optional<QString> icon;
  int64_t priority = 0;
  QString categoryId;
  std::optional<QString> groupId;
  friend bool operator==(const DocHeaderValues&, const DocHeaderValues&) = default;
};

// Parts of the header values, to mark what an edit changed.
enum DocHeaderField : unsigned {
  kDocTitle = 1u << 0,
  kDocIcon = 1u << 1,
  kDocPriority = 1u << 2,
  kDocCategory = 1u << 3,
  kDocGroup = 1u << 4,
};

// The fields that differ between two sets of values; category and group count as one.
unsigned changedDocHeaderFields(const DocHeaderValues& a, const DocHeaderValues& b);
// The update that writes the marked fields (the title trimmed) and nothing else.
DocumentChanges docHeaderChanges(const DocHeaderValues& v, unsigned fields);

// A document's body as stored: the detail text (none without a detail row) and the
// attachments' JSON ("[]" without a row).
struct StoredDocBody {
  std::optional<QString> detail;
  QString attachments = QStringLiteral("[]");
  friend bool operator==(const StoredDocBody&, const StoredDocBody&) = default;
};
StoredDocBody storedDocBodyOf(const std::optional<db::DocumentDetail>& row);

// The whole write of a body: stored form of the editor's text, attachment files,
// the detail row, then the media registration. Continuations run on the DAO's thread
// and outlive any editor. `written` is told what the detail row holds once it is written.
QFuture<void> writeDocBody(std::shared_ptr<DocumentDao> dao, const DocEditorMedia& media, const QString& docId,
                           const QString& editorText, const QList<media::AttachmentItem>& attachments,
                           std::function<void(const StoredDocBody&)> written = {});

// The editor form of a stored body: one empty line for a missing, empty or undecodable body.
QString editorBodyFor(const QString& decodedText, bool* readable = nullptr);

class DocEditorSession : public QObject {
  Q_OBJECT

 public:
  DocEditorSession(std::shared_ptr<DocumentDao> dao, const db::Document& row, bool embedded, DocEditorMedia media,
                   QObject* parent = nullptr);
  // Leaves as dispose() says.
  ~DocEditorSession() override;

  const QString& docId() const { return docId_; }
  bool embedded() const { return embedded_; }
  const DocHeaderValues& values() const { return values_; }

  // Reads the body and attachments; loaded() is emitted once they are there.
  void load();
  bool isLoaded() const { return loaded_; }
  // False when the stored body did not decode (it then opens as one empty line).
  bool bodyReadable() const { return bodyReadable_; }
  const QString& initialBody() const { return initialBody_; }
  const QList<media::AttachmentItem>& attachments() const { return attachments_; }

  // A header edit: applies it, marks the fields it changed and schedules the header save.
  void changeHeader(const std::function<void(DocHeaderValues&)>& edit);
  // A newer stored row of the document: the fields neither changed here nor being saved
  // take its values. Answers whether the values changed.
  bool refreshFromStored(const db::Document& row);
  // The fields changed here that are not stored yet (unsaved or being saved).
  unsigned heldFields() const { return dirty_ | inFlight_; }
  // Where the body's current text comes from (the rich-text editor); none when it cannot give one.
  void setBodySource(std::function<std::optional<QString>()> source) { bodySource_ = std::move(source); }
  // The user edited the body.
  void bodyChanged();
  void setAttachments(const QList<media::AttachmentItem>& items);
  // The body has edits here that are not written yet (pending, being written, or failed).
  bool bodyHeld() const { return bodyDirty_ || bodyTimer_.isActive() || bodyWrites_ > 0; }
  // The stored body changed while the body was held: it is read again once the edits
  // here are written.
  bool storedBodyMissed() const { return bodyMissed_; }
  // A read of the stored body is under way.
  bool readingBody() const { return bodyReads_ > 0; }

  bool unsaved() const { return unsaved_; }
  bool fieldTimerActive() const { return fieldTimer_.isActive(); }
  bool bodyTimerActive() const { return bodyTimer_.isActive(); }
  int fieldDelayMs() const { return fieldTimer_.interval(); }
  int bodyDelayMs() const { return bodyTimer_.interval(); }

  // Stores the fields changed here (`always`: also when there are none, which stamps the
  // row); failures are logged and swallowed, and the fields stay marked.
  QFuture<void> saveFields(bool always = false);
  // Stores the body (when loaded and readable or edited); failures are logged and swallowed.
  QFuture<void> saveBody();
  // Cancels pending timers and saves what they would have saved (before full screen).
  QFuture<void> flush();
  // The full screen's "保存": the header in any case (it stamps the row), the body when
  // it has edits not stored yet. Answers whether everything is stored once the writes
  // have ended: a part whose write failed stays held (written again by the next save,
  // the switch, the close or the quit).
  QFuture<bool> saveAll();
  // Full screen's "取消": the changes are dropped, the editor saves nothing when it goes
  // (nor what an edit that lands after it brings).
  void discard();
  bool discarded() const { return discarded_; }
  // The editor goes: timers stop; unsaved changes are saved without waiting.
  void dispose();
  // The program quits: timers stop, unsaved changes are saved now; answers once every
  // save of the document queued so far has ended.
  QFuture<void> saveBeforeQuit();

 signals:
  void loaded();
  // The stored body changed elsewhere and replaced initialBody() and attachments(); the
  // editor shows them anew.
  void bodyReloaded();

 private:
  struct ReadBody {
    StoredDocBody stored;
    QString editorText;
  };
  // Reads the stored body and its editor form, in the document's turn.
  void readBody(std::function<void(const ReadBody&)> take);
  void takeBody(const ReadBody& got);
  // After the load: the detail row is watched; a change is read afresh and taken when
  // it differs from the shown body and the body has no edits here.
  void watchBody();
  void followStoredBody();
  void markBodyEdited();
  void scheduleFields();
  void scheduleBody();
  void clearUnsavedWhenIdle();

  std::shared_ptr<DocumentDao> dao_;
  QString docId_;
  bool embedded_;
  DocEditorMedia media_;
  DocHeaderValues values_;
  QTimer fieldTimer_;
  QTimer bodyTimer_;
  std::function<std::optional<QString>()> bodySource_;
  QString initialBody_ = QStringLiteral("[]");
  QList<media::AttachmentItem> attachments_;
  bool loaded_ = false;
  bool loading_ = false;
  bool bodyReadable_ = true;
  bool bodyEdited_ = false;  // the body was edited since it was loaded (an unreadable one may be written)
  bool bodyDirty_ = false;   // body edits not handed to a write yet
  int bodyWrites_ = 0;       // body writes of this session under way
  bool bodyMissed_ = false;  // the stored body changed while the body was held
  int bodyReads_ = 0;  // reads of the stored body under way
  // Flushed for a database that closes (quit, account change): stored changes are not
  // read any more, a read would find the database closed. An edit here ends it.
  bool flushedForClose_ = false;
  quint64 bodyGeneration_ = 0;  // counts edits and reads: an overtaken read is dropped
  StoredDocBody shownBody_;     // the stored body shown (as loaded, reloaded or written here)
  db::WatchHandle bodyWatch_;
  bool unsaved_ = false;
  bool disposed_ = false;
  bool discarded_ = false;  // "取消": nothing is saved when the editor goes
  unsigned dirty_ = 0;     // header fields changed here and not saved yet
  unsigned inFlight_ = 0;  // header fields of the saves that run
  int fieldSaves_ = 0;     // header saves that run
  int failedSaves_ = 0;    // saves that stored nothing (a failed write, a body without stored form)
  PendingSaves::Registration quitFlush_;
};

}  // namespace app::docs
