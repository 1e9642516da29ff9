/*
 * Builds the editor of one document: a header row with title, category, group, priority and icon
 * over a rich-text body, either embedded in the page or as a full screen with cancel and save. The
 * session holds the values being edited: header controls change them through changeHeader and
 * refreshHeader draws them again, while the body's text is read from the editor when the session
 * asks for it. The body widget is made only once the session reports the stored body as loaded.
 * Menus, dialogs and saves answer later through futures, so their callbacks check that the editor
 * still exists. Closing, saving and opening the full screen first let edits under way in the body
 * land.
 */
#include "app/modules/docs/editor/doc_editor.h"

#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/editor_styles.h"
#include "app/widgets/theme/theme_tints.h"
#include "app/widgets/controls/scroll_keeper.h"
#include "app/core/database/priority.h"
#include "app/modules/docs/data/document_dao.h"
#include "app/modules/docs/editor/doc_editor_logic.h"
#include "app/modules/docs/editor/doc_write_refusal.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/dialogs/name_dialogs.h"
#include "app/widgets/editor/edits_under_way.h"
#include "app/widgets/editor/emoji_picker/emoji_picker.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_places.h"
#include "app/widgets/toast/center_toast.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::docs {

namespace {

using widgets::editorColors;
using widgets::isDarkFor;

QString u(const char* s) { return QString::fromUtf8(s); }

DocChip* makeChip(QWidget* parent, const QString& name) {
  auto* b = new DocChip(DocChip::Look::header, parent);
  b->setObjectName(name);
  return b;
}

// The frame of the header row: as high as the row, at most its maximum height, and
// scrolling up and down when the row is taller.
class HeaderFrame : public QScrollArea {
 public:
  // The fixed vertical policy makes the page layout give the row exactly the height of sizeHint(),
  // so that function alone decides how tall the header gets. The resizable widget fills the
  // frame's width, and only the vertical bar may appear.
  explicit HeaderFrame(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
  }
  // Takes the largest of the content's hint, minimum hint and explicit minimum size, because a
  // minimum set with setMinimumHeight is not part of a widget's own hint. The maximum height then
  // caps it: with a maximum of 100, content of 32 gives 32, and content of 150 gives 100 and
  // scrolls. Without a widget the size stays invalid, which Qt reads as no preference.
  QSize sizeHint() const override {
    const QSize content =
        widget() ? widget()->sizeHint().expandedTo(widget()->minimumSizeHint()).expandedTo(widget()->minimumSize())
                 : QSize();
    return {content.width(), std::min(content.height(), maximumHeight())};
  }
  // A minimum width of 0 lets the page become narrower than the header's content. The height
  // equals the hint, so the layout cannot squeeze the row.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
};

QToolButton* makeIconButton(QWidget* parent, const QString& name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(28, 28);
  return b;
}

}  // namespace

// Cuts the text only for display, at the width the label has now; text() keeps the whole title.
QString DocTitleLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// QLabel would ask for a width that fits its text, which would hold the page open for a long
// title. Only the height is kept.
QSize DocTitleLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// Replaces QLabel's painting to draw the shortened text. Font and colour are still read from the
// widget, so the style sheet's title size and placeholder grey apply here too.
void DocTitleLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(foregroundRole()));
  p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// The session is made before the widgets because the signal connections and refreshHeader() use
// it, and its load() is started last. Until the body arrives, the header already shows the
// session's values.
DocEditor::DocEditor(const db::Document& row, bool embedded, DocEditorServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), row_(row), embedded_(embedded) {
  setObjectName(QStringLiteral("docEditor"));
  // The two forms of one document get different keys: id "7" gives "doc-detail-7" embedded and
  // "doc-fullscreen-7" in full screen.
  setProperty("key", embedded ? QStringLiteral("doc-detail-") + row.id : QStringLiteral("doc-fullscreen-") + row.id);
  // A subclass of QWidget paints the background from its style sheet only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  session_ = new DocEditorSession(services_.dao, row, embedded, services_.media, this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 12, 16, 12);
  outer->setSpacing(10);

  // Header: the title, then the chips pushed to the right, in its scrolling frame.
  headerFrame_ = new HeaderFrame(this);
  headerFrame_->setObjectName(QStringLiteral("docEditorHeaderFrame"));
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("docEditorHeader"));
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(6);
  titleStack_ = new QStackedWidget(header);
  // The label and the field share one fixed height, so switching between them does not move the
  // row.
  titleStack_->setFixedHeight(32);
  titleStack_->setMaximumWidth(500);
  titleLabel_ = new DocTitleLabel(titleStack_);
  titleLabel_->setObjectName(QStringLiteral("docTitleLabel"));
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setCursor(Qt::IBeamCursor);
  // A long title takes the room there is, never more: it would widen the whole page.
  titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The label has no click signal, so eventFilter() catches the press on it; for the field it
  // catches the loss of focus.
  titleLabel_->installEventFilter(this);
  titleField_ = new QLineEdit(titleStack_);
  titleField_->setObjectName(QStringLiteral("docTitleField"));
  titleField_->setPlaceholderText(u(kTitleHint));
  titleField_->setText(row.title);
  titleField_->installEventFilter(this);
  // The label goes in first, which makes it the page shown at the start.
  titleStack_->addWidget(titleLabel_);
  titleStack_->addWidget(titleField_);
  hl->addWidget(titleStack_, 1);
  hl->addStretch(0);
  categoryChip_ = makeChip(header, QStringLiteral("docCategoryChip"));
  groupChip_ = makeChip(header, QStringLiteral("docGroupChip"));
  priorityButton_ = makeIconButton(header, QStringLiteral("docPriorityButton"));
  iconButton_ = makeIconButton(header, QStringLiteral("docIconButton"));
  for (QWidget* w : {static_cast<QWidget*>(categoryChip_), static_cast<QWidget*>(groupChip_),
                     static_cast<QWidget*>(priorityButton_), static_cast<QWidget*>(iconButton_)})
    hl->addWidget(w);
  // HeaderFrame::sizeHint() counts this minimum, so the row is at least 32 high unless its maximum
  // is smaller.
  header->setMinimumHeight(32);
  headerFrame_->setWidget(header);
  // Has to follow setWidget(), which turns the automatic background fill of the widget on; the
  // header would otherwise cover the editor's background.
  header->setAutoFillBackground(false);
  // A first value from the height before any layout; resizeEvent() sets it again for the real
  // height.
  headerFrame_->setMaximumHeight(headerMaxHeight(height()));
  outer->addWidget(headerFrame_);

  // textEdited reports only what the user types. The setText() calls here and in editTitle() do
  // not raise it, so opening the field does not count as a change of the title.
  connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    session_->changeHeader([text](DocHeaderValues& v) { v.title = text; });
  });
  connect(titleField_, &QLineEdit::returnPressed, this, &DocEditor::finishTitle);
  connect(categoryChip_, &QPushButton::clicked, this, &DocEditor::openCategoryMenu);
  connect(groupChip_, &QPushButton::clicked, this, &DocEditor::openGroupMenu);
  connect(priorityButton_, &QToolButton::clicked, this, &DocEditor::openPriorityMenu);
  connect(iconButton_, &QToolButton::clicked, this, &DocEditor::openIconPicker);

  // Body: a bordered box that the rich-text editor fills once the body is loaded.
  bodyBox_ = new QFrame(this);
  bodyBox_->setObjectName(QStringLiteral("docBodyBox"));
  auto* bl = new QVBoxLayout(bodyBox_);
  // One pixel on each side keeps the box's border visible around the editor that fills it.
  bl->setContentsMargins(1, 1, 1, 1);
  outer->addWidget(bodyBox_, 1);

  if (embedded_) {
    // The embedded toggle is a child of the body box but not in its layout: it floats over the
    // text, and resizeEvent() places it in the bottom right corner.
    toggle_ = makeIconButton(bodyBox_, QStringLiteral("docFullscreenToggle"));
    toggle_->setToolTip(u(kFullscreenLabel));
    connect(toggle_, &QToolButton::clicked, this, &DocEditor::toggleFullscreen);
  } else {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("docEditorFooter"));
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(0, 0, 0, 0);
    footerLabel_ = new QLabel(QStringLiteral("📄 ") + u(kFullscreenLabel), footer);
    footerLabel_->setObjectName(QStringLiteral("docFooterLabel"));
    cancel_ = new QPushButton(u(kCancel), footer);
    cancel_->setObjectName(QStringLiteral("docCancelButton"));
    save_ = new QPushButton(u(kSave), footer);
    save_->setObjectName(QStringLiteral("docSaveButton"));
    toggle_ = makeIconButton(footer, QStringLiteral("docFullscreenToggle"));
    for (QPushButton* b : {cancel_, save_}) {
      b->setCursor(Qt::PointingHandCursor);
      b->setFixedSize(88, 32);
    }
    fl->addWidget(footerLabel_);
    fl->addStretch(1);
    fl->addWidget(cancel_);
    fl->addSpacing(12);
    fl->addWidget(save_);
    fl->addStretch(1);
    fl->addWidget(toggle_);
    outer->addWidget(footer);
    connect(cancel_, &QPushButton::clicked, this, &DocEditor::cancelFullscreen);
    connect(save_, &QPushButton::clicked, this, &DocEditor::saveAndClose);
    // In full screen the toggle does the same as the save button; only the cancel button drops the
    // edits.
    connect(toggle_, &QToolButton::clicked, this, &DocEditor::saveAndClose);
  }

  if (services_.state) connect(services_.state, &DocPageState::changed, this, &DocEditor::followStored);
  // Both session signals are connected before load() is called, so an answer cannot come before
  // there is someone to receive it.
  connect(session_, &DocEditorSession::loaded, this, &DocEditor::buildBody);
  connect(session_, &DocEditorSession::bodyReloaded, this, &DocEditor::reloadBody);
  refreshHeader();
  restyle();
  session_->load();
}

DocEditor::~DocEditor() {
  // The session saves what is pending with the body's text of this moment. An edit still
  // under way in the body (a paste waiting for the clipboard) lands first: the body and
  // the session outlive this editor, out of sight, until it has.
  if (!session_) return;
  DocEditorSession* session = session_;
  // After "取消" nothing is saved: an edit still under way goes with the editor.
  if (session->discarded()) {
    session->dispose();
    return;
  }
  // Before buildBody() has run there is neither frame nor body, and the holder is null.
  QWidget* holder = frame_ ? static_cast<QWidget*>(frame_) : static_cast<QWidget*>(body_.data());
  // The session is not disposed of here directly but in the callback, since disposing saves the
  // pending text and must see the edits that land until then.
  widgets::editor::goAwayAfterEdits(body_, holder, {session}, [session] { session->dispose(); });
}

// Runs the step once the body's edits have landed, or at once when no body is built, as nothing
// can be under way then. The step may run after the editor is gone, so callers capture guarded
// pointers instead of this.
void DocEditor::afterBodyEdits(std::function<void()> then) {
  if (body_) body_->whenEditsLanded(session_, std::move(then));
  else then();
}

// Makes the body once; a further call leaves the existing editor and its text alone. New stored
// text reaches an existing editor through reloadBody().
void DocEditor::buildBody() {
  if (body_) return;
  body_ = new widgets::editor::RichTextEditor(session_->initialBody(), u(kBodyPlaceholder), nullptr, bodyBox_);
  body_->setObjectName(QStringLiteral("docBodyEditor"));
  body_->setFrameShape(QFrame::NoFrame);
  // The services are copied because the attachments are specific to this frame and the copy is
  // moved into it. services_.frame must stay whole: openIconPicker() reads its popups and recent
  // emojis later.
  widgets::editor::EditorFrameServices fs = services_.frame;
  fs.attachments = session_->attachments();
  frame_ = new widgets::editor::EditorFrame(body_, std::move(fs), bodyBox_);
  bodyBox_->layout()->addWidget(frame_);
  if (frame_->attachments())
    connect(frame_->attachments(), &widgets::editor::EditorAttachments::attachmentsChanged, session_,
            &DocEditorSession::setAttachments);
  QPointer<widgets::editor::RichTextEditor> editor(body_);
  // The session asks for the text when it needs it instead of getting it with each edit. It can
  // outlive the editor, so the callback holds a guarded pointer; no value means that there is no
  // editor to read, which is different from an empty body.
  session_->setBodySource([editor]() -> std::optional<QString> {
    if (!editor) return std::nullopt;
    return editor->currentDeltaJson();
  });
  // Only an edit of the text counts: a click, a caret move or a selection writes nothing.
  connect(body_, &widgets::editor::RichTextEditor::contentEdited, session_, &DocEditorSession::bodyChanged);
  scrollKeeper_ = new widgets::ScrollKeeper(body_);
  connect(body_, &widgets::editor::RichTextEditor::contentEdited, scrollKeeper_.data(), &widgets::ScrollKeeper::drop);
  // The frame was added to the box after the toggle and would cover it.
  if (toggle_ && embedded_) toggle_->raise();
  // Places the toggle now without waiting for a real resize; the null event makes resizeEvent()
  // skip the base class.
  resizeEvent(nullptr);
}

// When the body is not built yet, building it is enough, since buildBody() reads the same
// initialBody().
void DocEditor::reloadBody() {
  if (!body_) {
    buildBody();
    return;
  }
  // The stored body changed elsewhere (the body has no edits here): it is shown in the
  // same editor, so a paste still waiting for the clipboard lands in it, and the caret,
  // the selection and the first line in view keep their places in the new text.
  const widgets::editor::ShownPlaces shown(body_);
  // The places were taken from the old text just above. They must be read before this call
  // replaces the text and restored after it.
  body_->loadDelta(session_->initialBody());
  shown.restore(body_, scrollKeeper_);
  // The attachment chips start from the stored list.
  using media::AttachmentItem;
  if (frame_ && frame_->attachments() &&
      AttachmentItem::listToJson(frame_->attachments()->items()) != AttachmentItem::listToJson(session_->attachments()))
    frame_->attachments()->replaceItems(session_->attachments());
}

// Takes over the stored row after a change of the page state. When the state has no live row for
// this id, the last known row and values stay. The header is redrawn in both cases, because the
// name of the category or group may be what changed.
void DocEditor::followStored() {
  if (services_.state) {
    if (std::optional<db::Document> row = services_.state->liveDocument(row_.id)) {
      row_ = *row;
      // An open title field keeps what the user types; the label shows the new title.
      session_->refreshFromStored(*row);
    }
  }
  refreshHeader();
}

// Draws the header from the session's values and not from row_, so changes that are not stored yet
// are shown. The title is trimmed for display only: "  Plan " shows as "Plan", and a title of
// blanks shows the placeholder.
void DocEditor::refreshHeader() {
  const DocHeaderValues& v = session_->values();
  const QString title = v.title.trimmed();
  titleLabel_->setText(title.isEmpty() ? u(kTitlePlaceholder) : title);
  // Polishing again is done only when the state flips. A property never set reads as false, so a
  // first title that is not empty changes nothing here, while an empty one sets it to true.
  if (titleLabel_->property("placeholder").toBool() != title.isEmpty()) {
    titleLabel_->setProperty("placeholder", title.isEmpty());
    // The grey tone of the placeholder comes from the style sheet, which reads the
    // property only when the label is polished.
    titleLabel_->style()->unpolish(titleLabel_);
    titleLabel_->style()->polish(titleLabel_);
    titleLabel_->update();
  }
  static const std::vector<db::DocCategory> noCategories;
  static const std::vector<db::DocGroup> noGroups;
  const auto& cats = services_.state ? services_.state->categories() : noCategories;
  const auto& groups = services_.state ? services_.state->groups() : noGroups;
  categoryChip_->setContent({docCategoryGlyph(v.categoryId, cats, 14), {}, {}},
                            chipLabel(categoryLabel(v.categoryId, cats)));
  categoryChip_->setAccessibleName(categoryLabel(v.categoryId, cats));
  groupChip_->setContent({std::nullopt, groupIconPath(), {}}, chipLabel(groupLabel(v.groupId, groups)));
  groupChip_->setAccessibleName(groupLabel(v.groupId, groups));
  const db::Priority p = db::Priority::fromCode(int(v.priority));
  priorityButton_->setText(p.icon());
  priorityButton_->setAccessibleName(p.label());
  iconButton_->setText(v.icon.value_or(u(kNoIcon)));
  iconButton_->setAccessibleName(QStringLiteral("图标"));
  titleStack_->setAccessibleName(title);
}

void DocEditor::restyle() {
  const bool dark = widgets::isDarkFor(this);
  const auto& c = widgets::editorColors(dark);
  // The markers stand for text (%1), faint (%2), border (%3), hover (%4), background (%5), label
  // (%6) and accent (%7), in the order of the arguments; a new colour belongs at the end. Hover is
  // written with its alpha, which a plain name() would drop.
  setStyleSheet(QStringLiteral("QWidget#docEditor { background: %5; }"
                               "QFrame#docBodyBox QTextEdit { background: %5; border: none; color: %1; }"
                               "QLabel#docTitleLabel { font-size: 18px; font-weight: 600; color: %1; }"
                               "QLabel#docTitleLabel[placeholder=\"true\"] { color: %2; }"
                               "QLineEdit#docTitleField { font-size: 18px; font-weight: 600; color: %1;"
                               " background: transparent; border: 1px solid %3; border-radius: 6px; padding: 0 6px; }"
                               "QScrollArea#docEditorHeaderFrame, QScrollArea#docEditorHeaderFrame > QWidget > QWidget"
                               " { background: transparent; border: none; }"
                               "QToolButton { border: none; border-radius: 6px; color: %1; font-size: 15px; }"
                               "QToolButton:hover { background: %4; }"
                               "QFrame#docBodyBox { border: 1px solid %3; border-radius: 8px; background: %5; }"
                               "QLabel#docFooterLabel { color: %6; }"
                               "QPushButton#docCancelButton { color: %1; border: 1px solid %3; border-radius: 8px; background: %5; }"
                               "QPushButton#docSaveButton { color: white; border: none; border-radius: 8px; background: %7; }")
                    .arg(c.text.name(), c.faint.name(), widgets::cssColor(c.border), c.hover.name(QColor::HexArgb),
                         c.background.name(), c.label.name(), c.accent.name()));
  // The icon is made in a colour of the current theme, so it has to be made again with each
  // restyle.
  if (toggle_)
    toggle_->setIcon(widgets::editorIcon(
        embedded_ ? QStringLiteral("fullscreen_open") : QStringLiteral("fullscreen_close"), c.label, 18));
}

void DocEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ThemeChange || event->type() == QEvent::StyleChange) {
    // restyle() sets a style sheet, which itself causes a StyleChange. Restyling on that event too
    // would go round in a loop, so only ThemeChange does it.
    if (event->type() == QEvent::ThemeChange) restyle();
  }
}

// Accepts null from buildBody(), which only wants the placement done.
void DocEditor::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  const int headerMax = headerMaxHeight(height());
  // The limit follows the editor's height. The layout is told only when it really changed, because
  // the frame's size hint depends on it.
  if (headerFrame_->maximumHeight() != headerMax) {
    headerFrame_->setMaximumHeight(headerMax);
    headerFrame_->updateGeometry();
  }
  if (toggle_ && embedded_) {
    // Keeps 10 pixels to the right and bottom edges: in a box of 600 by 400 the 28 pixel button
    // goes to (562, 362).
    toggle_->move(bodyBox_->width() - toggle_->width() - 10, bodyBox_->height() - toggle_->height() - 10);
    toggle_->raise();
  }
}

// The press on the label is consumed, as it has done its work by opening the field. The loss of
// focus is passed on, because the field still needs it for its own handling.
bool DocEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == titleLabel_ && event->type() == QEvent::MouseButtonPress) {
    editTitle();
    return true;
  }
  if (watched == titleField_ && event->type() == QEvent::FocusOut) finishTitle();
  return QWidget::eventFilter(watched, event);
}

void DocEditor::editTitle() {
  // Loads the session's untrimmed title. The field may hold older text, as followStored() updates
  // only the label.
  titleField_->setText(session_->values().title);
  titleStack_->setCurrentWidget(titleField_);
  titleField_->setFocus();
  titleField_->setCursorPosition(int(titleField_->text().size()));
}

void DocEditor::finishTitle() {
  // Return and the loss of focus both lead here, so a second call finds the label showing and does
  // nothing. There is nothing to save at this point: the session got the title while it was typed.
  if (titleStack_->currentWidget() != titleField_) return;
  titleStack_->setCurrentWidget(titleLabel_);
  refreshHeader();
}

// The group goes with the old category, so both are changed in one step and the session does not
// see the new category with the old group.
void DocEditor::chooseCategory(const QString& id) {
  session_->changeHeader([id](DocHeaderValues& v) {
    v.categoryId = id;
    v.groupId.reset();
  });
  refreshHeader();
}

// No value makes the document ungrouped.
void DocEditor::chooseGroup(const std::optional<QString>& id) {
  session_->changeHeader([id](DocHeaderValues& v) { v.groupId = id; });
  refreshHeader();
}

// The menu works on copies of the categories and the current choice taken when it opens. Its
// answer is null when nothing was chosen, the entry for a new category, or a category id.
void DocEditor::openCategoryMenu() {
  const auto cats = services_.state ? categoryMenuEntries(services_.state->categories()) : std::vector<db::DocCategory>{};
  const QString current = session_->values().categoryId;
  QPointer<DocEditor> self(this);
  widgets::showMenuPopup(
      categoryChip_,
      [cats, current](QWidget* parent, const widgets::PopupClose& close) {
        return categoryMenuBody(parent, close, cats, current, true);
      },
      200)
      | vorlenta::futures::then(this, [self](const QVariant& v) {
        if (!self || v.isNull()) return;
        if (v.toString() == QLatin1String(kNewMenuEntry)) self->createCategory();
        else self->chooseCategory(v.toString());
      });
}

void DocEditor::createCategory() {
  QPointer<DocEditor> self(this);
  widgets::showNameInputDialog(this, u(kCategoryNameHint), QString(), u(kNewCategory))
      | vorlenta::futures::then(this, [self](const std::optional<QString>& name) {
        // A cancelled dialog and a name of blanks both end here without a write.
        if (!self || !name || name->trimmed().isEmpty() || !self->services_.dao) return;
        // The category is chosen only after the add has answered, because its id comes from the
        // stored row.
        self->services_.dao->addDocCategory(name->trimmed()) | vorlenta::futures::then(self.data(), [self](const db::DocCategory& c) {
          if (self) self->chooseCategory(c.id);
        });
      });
}

void DocEditor::openGroupMenu() {
  const DocHeaderValues& v = session_->values();
  const std::vector<GroupMenuEntry> entries =
      services_.state ? groupMenuEntries(v.categoryId, services_.state->groups()) : std::vector<GroupMenuEntry>{};
  // Copied, because v refers to the session's own values, which can change while the menu is open.
  const std::optional<QString> current = v.groupId;
  QPointer<DocEditor> self(this);
  widgets::showMenuPopup(
      groupChip_,
      [entries, current](QWidget* parent, const widgets::PopupClose& close) {
        return groupMenuBody(parent, close, entries, current, false);
      },
      200)
      | vorlenta::futures::then(this, [self](const QVariant& val) {
        if (!self || val.isNull()) return;
        const QString id = val.toString();
        // Two answers are special entries and not ids: one asks for a new group, the other takes
        // the document out of its group.
        if (id == QLatin1String(kNewMenuEntry)) self->createGroup();
        else if (id == QLatin1String(kUngroupedMenuEntry)) self->chooseGroup(std::nullopt);
        else self->chooseGroup(id);
      });
}

void DocEditor::createGroup() {
  QPointer<DocEditor> self(this);
  widgets::showNameInputDialog(this, u(kGroupNameHint), QString(), u(kNewGroupTitle))
      | vorlenta::futures::then(this, [self](const std::optional<QString>& name) {
        // The category is read below when the name is confirmed, not when the dialog opens, so the
        // group goes into the category chosen by then.
        if (!self || !name || name->trimmed().isEmpty() || !self->services_.dao) return;
        // The add checks the category in its transaction: one deleted meanwhile gets no
        // group, and the user is told so.
        toastWhenRefused(self->services_.dao->addDocGroupAt(self->session_->values().categoryId, name->trimmed())
                             | vorlenta::futures::then(self.data(), [self](const db::DocGroup& g) {
                                 if (self) self->chooseGroup(g.id);
                               }),
                         self);
      });
}

// The choices are built at each opening, so the mark is on the session's current priority even
// when that is not stored yet.
void DocEditor::openPriorityMenu() {
  QList<widgets::MenuChoice> choices;
  for (auto p : db::Priority::values()) {
    const db::Priority pr(p);
    choices << widgets::MenuChoice{pr.code(), pr.icon() + QStringLiteral(" ") + pr.label(),
                                          pr.code() == session_->values().priority};
  }
  QPointer<DocEditor> self(this);
  widgets::showChoiceMenu(priorityButton_, choices, 160) | vorlenta::futures::then(this, [self](const QVariant& v) {
    if (!self || v.isNull()) return;
    const int64_t code = v.toInt();
    self->session_->changeHeader([code](DocHeaderValues& h) { h.priority = code; });
    self->refreshHeader();
  });
}

void DocEditor::openIconPicker() {
  widgets::editor::EmojiPickerPlacement placement;
  placement.anchor = iconButton_;
  placement.alignRight = true;
  QPointer<DocEditor> self(this);
  widgets::editor::showEmojiPicker(this, services_.frame.popups, services_.frame.recentEmojis, placement)
      | vorlenta::futures::then(this, [self](const std::optional<widgets::editor::EmojiPick>& pick) {
        if (!self || !pick) return;
        // A pick can clear the icon or carry an emoji. One that does neither is ignored by the
        // next check, so it cannot remove the icon by accident.
        std::optional<QString> icon = pick->cleared ? std::nullopt : pick->emoji;
        if (!pick->cleared && !pick->emoji) return;
        self->session_->changeHeader([icon](DocHeaderValues& h) { h.icon = icon; });
        self->refreshHeader();
      });
}

void DocEditor::toggleFullscreen() {
  if (!embedded_) {
    saveAndClose();
    return;
  }
  QPointer<DocEditor> self(this);
  // The full screen reads the stored body: an edit still under way here lands and is
  // saved first.
  afterBodyEdits([self] {
    if (!self) return;
    self->session_->flush() | vorlenta::futures::then(self.data(), [self](QFuture<void>) {
      if (!self || !self->services_.state) return;
      // Starts from the stored row and puts the session's header values over it, since row_ may
      // not have followed the flushed write yet. The full screen thus opens with what this header
      // shows.
      db::Document request = self->row_;
      const DocHeaderValues& v = self->session_->values();
      request.title = v.title.trimmed();
      request.icon = v.icon;
      request.priority = v.priority;
      request.categoryId = v.categoryId;
      request.groupId = v.groupId;
      self->services_.state->setEditorRequest(request);
    });
  });
}

// The three pointers are guarded separately because they can go away at different times. Saving
// needs only the session, so it is still done when the editor has gone meanwhile; the message and
// the closing need the editor.
void DocEditor::saveAndClose() {
  QPointer<DocEditor> self(this);
  QPointer<DocEditorSession> session(session_);
  QPointer<DocPageState> state(services_.state);
  // What an edit still under way in the body brings is saved with it. The full screen
  // closes once everything is stored; a write that failed keeps it open with the edits
  // held (the next "保存" writes them again), and the user is told.
  afterBodyEdits([self, session, state] {
    if (!session) return;
    session->saveAll() | vorlenta::futures::then([self, state](bool stored) {
      if (!self) return;
      if (!stored) {
        widgets::showCenterToast(self, u(kSaveFailed));
        return;
      }
      if (state) state->setEditorRequest(std::nullopt);
    });
  });
}

void DocEditor::cancelFullscreen() {
  // Comes before the request is cleared: when the editor is then destroyed, its destructor finds
  // the session discarded and disposes of it without waiting for edits.
  session_->discard();
  if (services_.state) services_.state->setEditorRequest(std::nullopt);
}

}  // namespace app::docs
