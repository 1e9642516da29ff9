#pragma once
// DocEditor: edits one document, embedded in the detail pane (every change saves
// itself, see DocEditorSession) or in the full-screen layer (saved by "保存", dropped
// by "取消"). It follows the document's stored row: a change made elsewhere (the list's
// menus, a moved or deleted group, a sync) shows in its title and chips at once, and a
// body stored elsewhere replaces the shown one while the body has no edits of its own
// that are not written yet: in the same rich-text editor, so the caret, the selection and
// the scroll keep their places in the new text and a paste still under way lands in it.
//
// Header: the title (one line, cut with "…" when longer than its room, a text field
// while editing), then on the right the
// category chip, the group chip, the priority button and the icon button, each with
// its menu; the row sits in a frame that stays at most headerMaxHeight() high and
// scrolls when the row is taller. Below: the body in a bordered box with the rich-text editor, its toolbar
// and attachments. Embedded, a toggle at the body's bottom right opens full screen;
// full screen, a footer holds "文档编辑" on the left, "取消" and "保存" in the middle
// and the closing toggle on the right.

#include "app/modules/docs/editor/doc_editor_session.h"
#include "app/modules/docs/editor/doc_header_widgets.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QFrame;
class QScrollArea;

namespace app::widgets {
class ScrollKeeper;
}
namespace app::widgets::editor {
class RichTextEditor;
}

namespace app::docs {

class DocPageState;

// The title shown on one line: the text in the label's font and colour, ending in "…"
// when it is wider than the label.
class DocTitleLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  // The text as drawn at the current width.
  QString shownText() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct DocEditorServices {
  std::shared_ptr<DocumentDao> dao;
  DocPageState* state = nullptr;  // categories, groups and the full-screen request
  DocEditorMedia media;
  // The editor frame's parts (popups, recent emojis, images, attachments).
  widgets::editor::EditorFrameServices frame;
};

class DocEditor : public QWidget {
  Q_OBJECT

 public:
  DocEditor(const db::Document& row, bool embedded, DocEditorServices services, QWidget* parent = nullptr);
  ~DocEditor() override;

  DocEditorSession* session() const { return session_; }
  widgets::editor::RichTextEditor* bodyEditor() const { return body_; }
  DocTitleLabel* titleLabel() const { return titleLabel_; }
  QLineEdit* titleField() const { return titleField_; }
  DocChip* categoryChip() const { return categoryChip_; }
  DocChip* groupChip() const { return groupChip_; }
  // The scrolling frame around the header row.
  QScrollArea* headerFrame() const { return headerFrame_; }
  QToolButton* priorityButton() const { return priorityButton_; }
  QToolButton* iconButton() const { return iconButton_; }
  QToolButton* fullscreenToggle() const { return toggle_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* saveButton() const { return save_; }

  // Title: shows the field (focused, cursor at the end) or the one-line label.
  void editTitle();
  void finishTitle();
  // The menus (also reached by clicking their chips).
  void openCategoryMenu();
  void openGroupMenu();
  void openPriorityMenu();
  void openIconPicker();
  // Embedded: saves what is pending, then asks for full screen. Full screen: save and close.
  void toggleFullscreen();
  void saveAndClose();
  void cancelFullscreen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildBody();
  // Runs `then` once the body's edits under way (a paste waiting for the clipboard) are
  // in the body; at once when none is.
  void afterBodyEdits(std::function<void()> then);
  // The stored body changed elsewhere while the body had no edits here: shown anew in the
  // same editor, with the caret, the selection and the scroll kept in the new text.
  void reloadBody();
  // Takes the stored row of the document when there is a newer one, then shows the values.
  void followStored();
  void refreshHeader();
  void restyle();
  void chooseCategory(const QString& id);
  void chooseGroup(const std::optional<QString>& id);
  void createCategory();
  void createGroup();

  DocEditorServices services_;
  db::Document row_;
  bool embedded_;
  DocEditorSession* session_;
  QScrollArea* headerFrame_;
  QStackedWidget* titleStack_;
  DocTitleLabel* titleLabel_;
  QLineEdit* titleField_;
  DocChip* categoryChip_;
  DocChip* groupChip_;
  QToolButton* priorityButton_;
  QToolButton* iconButton_;
  QFrame* bodyBox_;
  QToolButton* toggle_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* footerLabel_ = nullptr;
  QPointer<widgets::editor::RichTextEditor> body_;
  widgets::editor::EditorFrame* frame_ = nullptr;
  // Brings the first line in view back to its place once the body's scroll range holds it.
  QPointer<widgets::ScrollKeeper> scrollKeeper_;
};

}  // namespace app::docs
