#pragma once
// PhraseSuperEditor: the content box of the phrase edit dialog, a box 180 px high
// holding the app's rich-text editor over the phrase's lines and at most one inline
// picture. Every content change is reported as a PhraseDocResult (changed()).
//
// - Loading: the content, image line and image reference become the editor's document
//   (buildPhraseDocument; the picture read from the image store as a data URI, an
//   unreadable one as an empty data URI). setContent() reloads only when the inputs
//   differ from what the editor reported last, so a dialog that hands the reported
//   content back keeps the caret, the selection and the undo history.
// - A picture enters by pasting an image from the system clipboard (the host's
//   `readImagePng`): it is stored in the image store at once and placed at the caret
//   when the caret is in a paragraph. A document that has a picture takes no second
//   one: "每条常用语最多 1 张图片" is shown and nothing is pasted.
// - The picture is shown at most 260 × 96 (never enlarged), with its sync badge; while
//   the pointer is over it a round button at its top-right corner deletes it (one undo
//   step). The reported reference is the one the picture in the document carries, so
//   undoing a deletion brings the reference back with the picture.
// - Ctrl+Z, Ctrl+Y / Ctrl+Shift+Z and the host's menu commands work as in the other
//   editors of the app (the menu-command bridge while it has the focus).

#include "app/core/database/app_database.h"
#include "app/modules/phrase/logic/phrase_codec.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace app::widgets::editor {
class MenuActionBridge;
class RichTextEditor;
class InlineImageObject;
struct ImageMediaStatus;
}

class QPainter;

namespace app::phrase {
class PhraseMedia;
}

namespace app::phrase::editing {

struct PhraseEditorServices {
  std::shared_ptr<PhraseMedia> media;                 // reads and stores pictures
  std::shared_ptr<db::AppDatabase> database;          // the sync state of pictures (media_refs); may be null
  // The clipboard's picture as PNG bytes (the host clipboard client's `readImagePng`);
  // none: no picture is pasted from the system clipboard.
  std::function<QFuture<std::optional<QByteArray>>()> readClipboardPng;
  // Shows a short message (by default the snack bar: two lines for 1.8 s).
  std::function<void(const QString& text)> toast;
  // The engine's menu-command slot the editor takes while focused; none: no menu commands.
  widgets::editor::MenuActionBridge* menuBridge = nullptr;
  // The clipboard's plain text (the host clipboard client's `readText`); none: the
  // toolkit's clipboard is read at once.
  std::function<QFuture<std::optional<QString>>()> readClipboardText;
};

// A picture the editor has no data for (a source that is not a data URI): a faint box
// with rounded corners and a hairline border holding the missing-image drawing at the
// box's size.
void paintPhraseMissingImage(QPainter& painter, const QRectF& box, bool dark);

class PhraseSuperEditor : public QWidget {
  Q_OBJECT

 public:
  PhraseSuperEditor(PhraseEditorServices services, QWidget* parent = nullptr);
  ~PhraseSuperEditor() override;

  // The dialog's content (on every rebuild); loads when it differs from the last report.
  void setContent(const QString& content, const std::optional<QString>& imageRef, int imageLine);
  // Takes the focus once the first document is loaded.
  void setAutofocus(bool on) { autofocus_ = on; }

  bool isReady() const { return ready_; }
  bool isEmpty() const;
  widgets::editor::RichTextEditor* editor() const { return editor_; }
  widgets::editor::InlineImageObject* images() const { return images_; }
  // The last reported result (the loaded document before the first edit).
  const PhraseDocResult& lastReport() const { return lastReport_; }
  // How many loads have run (a reload replaces the document and its history).
  int loadCount() const { return loads_; }

  // The picture's box in the editor's viewport; none without a picture.
  std::optional<QRectF> imageRect() const;
  QWidget* deleteButton() const { return deleteButton_; }
  bool hasInlineImage() const;
  // Removes the picture from its paragraph (one undo step); the file stays stored.
  void deleteInlineImage();
  // The clipboard's picture, when there is one (see above); true when the paste was
  // taken care of here (also when refused), false when the text should be pasted.
  QFuture<bool> tryPasteClipboardImage();

 signals:
  void changed(const app::phrase::PhraseDocResult& result);
  // A load finished (tests).
  void loaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void clearEditorFill();
  void onEdited();
  PhraseDocResult extract() const;
  void placeDeleteButton(const QPoint& pointer);
  // Puts a caret at the start of the first paragraph when there is none.
  void ensureSelection();
  bool insertImageAtCaret(const QString& dataUri, const QString& ref);
  void sayOneImageOnly();
  std::optional<widgets::editor::ImageMediaStatus> statusOf(const QString& ref) const;

  PhraseEditorServices services_;
  widgets::editor::RichTextEditor* editor_ = nullptr;
  widgets::editor::InlineImageObject* images_ = nullptr;
  QWidget* deleteButton_ = nullptr;
  QString content_;
  std::optional<QString> imageRef_;
  int imageLine_ = 0;
  std::optional<QString> currentRef_;
  PhraseDocResult lastReport_;
  bool haveInputs_ = false;
  bool ready_ = false;
  bool autofocus_ = false;
  bool reportPending_ = false;
  bool picturePasting_ = false;  // a pasted picture is being stored and read back
  bool loading_ = false;
  int loads_ = 0;
  quint64 loadSerial_ = 0;
  struct Status {
    QString serverRef;
    QString failure;
  };
  QHash<QString, Status> status_;
  db::WatchHandle watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::phrase::editing
