/*
 * Shows a rich text editor's commands as one row of controls and runs them. The table from
 * toolbarEntries() drives it: buildEntries makes one view per entry in the same order, so a single
 * index names both the entry and its view. layoutRow shows as many leading entries as fit, and
 * openOverflow offers the rest in a popup behind the "更多" button. A click from either place goes
 * through runEntry to runCommand, which edits the text, calls a hook or opens a menu whose
 * callback applies the choice later. In the other direction, the editor's signals lead to
 * syncHistory and syncToolbarState, which compare the caret's state with cached values and update
 * the controls that show it.
 */
#include "app/widgets/editor/editor_toolbar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

#include "app/core/editor/style_menus.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/editor_menus.h"
#include "app/widgets/editor/paragraph_style_commands.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"
#include "app/widgets/popup/app_select_box.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

namespace app::widgets::editor {

using app::editor::ColorKind;
using app::editor::ToolbarCommand;
using app::editor::ToolbarEntryKind;
using app::editor::ToolbarEntry;
using app::editor::toolbarEntries;

namespace {

// The lowest pixel of the row is its border, so controls are centred in the 39 px above it: a 36
// px button sits at y = (40 - 1 - 36) / 2 = 1.
constexpr int kRowHeight = 40;
constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 36;
// The wait between closing the overflow popup and running the command picked in it.
constexpr int kOverflowDelayMs = 30;

QColor iconColor(const QWidget* w) { return themeOf(w).palette.textPrimary; }

// A vertical line 1 px wide and 16 px high with 4 px on each side.
class ToolbarDivider : public QWidget {
 public:
  // 4 + 1 + 4 = 9 px; openOverflow counts the same 9 px for a divider when it fills its rows.
  explicit ToolbarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(9, kButtonHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(4, (height() - 16) / 2, 1, 16), themeOf(this).dividerColor);
  }
};

// The length is passed along, so the view need not end in a null character.
QString toQ(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// The numbered-list entry: the list button and, moved 8 px onto it, a 20 px drop-down
// arrow "编号样式" that opens the list-style menu.
class OrderedListSplit : public QWidget {
 public:
  OrderedListSplit(const QString& label, QWidget* parent) : QWidget(parent) {
    // 40 + 20 - 8 = 52 px wide. The arrow starts at x = 32 and is created after the button, so it
    // lies on top and takes the clicks in the 8 px they share.
    setFixedSize(kButtonWidth + 20 - 8, kButtonHeight);
    button = new ToolbarButton(0xE242, label, this);
    button->move(0, 0);
    arrow = new ToolbarButton(icons::expandMore, QStringLiteral("编号样式"), this);
    arrow->setFixedSize(20, kButtonHeight);
    arrow->setIconSize(20);
    arrow->move(kButtonWidth - 8, 0);
  }
  ToolbarButton* button;
  ToolbarButton* arrow;
};

}  // namespace

// ---- button ----------------------------------------------------------------------

ToolbarButton::ToolbarButton(char16_t icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  setToolTip(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  // Hover makes Qt repaint the button when the pointer enters or leaves, which the highlight in
  // paintEvent relies on.
  setAttribute(Qt::WA_Hover);
  // A click leaves the keyboard focus where it is, so the user can go on typing in the editor
  // after using a button.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kButtonWidth, kButtonHeight);
}

// Changes the glyph alone; the widget keeps its size, so a smaller button has to be given a fixed
// size as well.
void ToolbarButton::setIconSize(int pixels) {
  iconSize_ = pixels;
  update();
}

// Without a colour the glyph falls back to the theme's primary text colour. An unchanged value
// causes no repaint.
void ToolbarButton::setActiveColor(std::optional<QColor> color) {
  if (color == activeColor_) return;
  activeColor_ = color;
  update();
}

QSize ToolbarButton::sizeHint() const { return {kButtonWidth, kButtonHeight}; }

void ToolbarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = isDark(themeOf(this));
  // A disabled button gets no highlight, even with the pointer over it.
  if (isEnabled() && (underMouse() || isDown())) {
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeTints::of(dark).listHover);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
  }
  QColor color = activeColor_.value_or(iconColor(this));
  // Comes after the active colour so that a disabled button looks disabled whatever colour was set
  // on it.
  if (!isEnabled()) color = ThemeTints::of(dark).disabledInk;
  p.setPen(color);
  p.setFont(iconFont(iconSize_));
  p.drawText(rect(), Qt::AlignCenter, iconText(icon_));
}

// ---- row -------------------------------------------------------------------------

EditorToolbar::EditorToolbar(RichTextEditor* editor, AnchoredPopupStore* popups, QWidget* parent)
    : QWidget(parent), editor_(editor), popups_(popups) {
  loadIconFont();
  setFixedHeight(kRowHeight);
  // Has to run before the connections and the first sync: syncHistory and syncToolbarState use the
  // button and box pointers set here without testing them, so the table must keep its undo, redo,
  // header, font size and two colour entries.
  buildEntries();
  // Kept out of views_, since it is no entry of the table and must not shift the indexes.
  auto* more = new ToolbarButton(icons::moreHoriz, QStringLiteral("更多"), this);
  more_ = more;
  connect(more_, &QAbstractButton::clicked, this, &EditorToolbar::openOverflow);
  // Without an editor the row is still built and laid out, but runCommand returns at once and
  // nothing is followed.
  if (editor_) {
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &EditorToolbar::syncToolbarState);
    connect(editor_, &QTextEdit::selectionChanged, this, &EditorToolbar::syncToolbarState);
    // An edit can change what can be undone or redone as well as the formats at the caret, so both
    // syncs run; a mere caret move needs the second one alone.
    connect(editor_, &RichTextEditor::changed, this, [this] {
      syncHistory();
      syncToolbarState();
    });
    // A tap on a list number: the list-style menu for that item's block, at its numeral.
    connect(editor_, &RichTextEditor::numeralTapped, this, [this](int block, const QPoint& corner) {
      if (!editor_) return;
      // The corner arrives in viewport coordinates, and the popup's offset is given in those of
      // the window.
      const QPointF at(editor_->viewport()->mapTo(editor_->window(), corner));
      openListStyleMenu(editor_->viewport(), block, at);
    });
  }
  syncHistory();
  syncToolbarState();
}

// Makes the header or font size box with the value cached in headerLevel_ or fontSize_, so a box
// rebuilt on a theme change shows what the old one did. It also redirects headerBox_ or
// fontSizeBox_ to the new box; placing it in views_ is left to the caller.
QWidget* EditorToolbar::makeSelectBox(int index) {
  const ToolbarEntry& e = toolbarEntries()[std::size_t(index)];
  const bool header = e.command == ToolbarCommand::header;
  AppSelectBox* box = appSelectBox(
      isDark(themeOf(this)), header ? app::editor::headerBoxText(headerLevel_) : app::editor::fontSizeText(fontSize_),
      [this, index](QWidget* anchor) { runEntry(index, anchor); }, {}, header ? 84 : 88, this);
  box->setToolTip(toQ(e.label));
  box->setFocusPolicy(Qt::NoFocus);
  (header ? headerBox_ : fontSizeBox_) = box;
  return box;
}

bool EditorToolbar::event(QEvent* event) {
  // views_ is empty until buildEntries has run, and before that there is no box to replace.
  if (event->type() == QEvent::ThemeChange && !views_.empty()) {
    // The select boxes take their colours when they are made.
    const std::vector<ToolbarEntry>& entries = toolbarEntries();
    for (int i = 0; i < int(entries.size()); ++i) {
      const ToolbarCommand c = entries[std::size_t(i)].command;
      // The buttons and dividers look the theme up when they paint, so they can stay.
      if (c != ToolbarCommand::header && c != ToolbarCommand::fontSize) continue;
      QWidget* old = views_[std::size_t(i)];
      views_[std::size_t(i)] = makeSelectBox(i);
      // Deleted once control is back in the event loop, by which time views_ and the box pointer
      // already name the new box.
      old->deleteLater();
    }
    // A child made after its parent was shown stays hidden without a position until the row is
    // laid out again.
    layoutRow();
  }
  return QWidget::event(event);
}

// Pushes exactly one view for an entry, spacers and dividers included. The click handlers keep the
// index i, so skipping an entry here would make later buttons run the wrong command.
void EditorToolbar::buildEntries() {
  const std::vector<ToolbarEntry>& entries = toolbarEntries();
  for (int i = 0; i < int(entries.size()); ++i) {
    const ToolbarEntry& e = entries[std::size_t(i)];
    QWidget* view = nullptr;
    switch (e.kind) {
      case ToolbarEntryKind::divider: view = new ToolbarDivider(this); break;
      case ToolbarEntryKind::spacer:
        view = new QWidget(this);
        view->setFixedSize(4, kButtonHeight);
        break;
      case ToolbarEntryKind::splitButton: {
        auto* split = new OrderedListSplit(toQ(e.label), this);
        // The list button runs the entry with the whole pair as anchor. The arrow bypasses
        // runEntry and opens the style menu, which then starts from the caret's block because no
        // block is passed.
        connect(split->button, &QAbstractButton::clicked, this, [this, i, split] { runEntry(i, split); });
        connect(split->arrow, &QAbstractButton::clicked, this, [this, split] { openListStyleMenu(split->arrow); });
        view = split;
        break;
      }
      case ToolbarEntryKind::dropdown:
        // These two show their current value in a box. Other drop-down entries fall through to a
        // plain icon button that opens their menu.
        if (e.command == ToolbarCommand::header || e.command == ToolbarCommand::fontSize) {
          view = makeSelectBox(i);
          break;
        }
        [[fallthrough]];
      default: {
        auto* button = new ToolbarButton(e.icon, toQ(e.label), this);
        connect(button, &QAbstractButton::clicked, this, [this, i, button] { runEntry(i, button); });
        // Kept for the syncs, which enable the history buttons and tint the colour buttons.
        if (e.command == ToolbarCommand::undo) undo_ = button;
        if (e.command == ToolbarCommand::redo) redo_ = button;
        if (e.command == ToolbarCommand::textColor) textColor_ = button;
        if (e.command == ToolbarCommand::backgroundColor) backgroundColor_ = button;
        view = button;
        break;
      }
    }
    views_.push_back(view);
  }
}

// The width at which the whole table would fit by its estimated widths, with the reserve for the
// "更多" button added.
QSize EditorToolbar::sizeHint() const {
  int w = 0;
  for (const ToolbarEntry& e : toolbarEntries()) w += int(e.width);
  return {w + int(app::editor::kMoreButtonReserve), kRowHeight};
}

// A minimum width of 0 lets the window get narrower than the row; what no longer fits moves to the
// overflow popup.
QSize EditorToolbar::minimumSizeHint() const { return {0, kRowHeight}; }

// Qt calls a widget visible only while its ancestors are, so this is false too while the toolbar
// itself is hidden.
bool EditorToolbar::moreButtonShown() const { return more_->isVisible(); }

void EditorToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutRow();
}

void EditorToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), themeOf(this).pageBackground);
  // The thin border that separates the row from the document below it.
  p.fillRect(QRect(0, height() - 1, width(), 1), themeOf(this).dividerColor);
}

// A fixed width wins over the size hint: a ToolbarButton fixed to 20 px would still hint 40. Views
// without a fixed width, as a select box may be, take their hint but no less than their minimum.
int EditorToolbar::laidOutWidth(const QWidget* view) {
  if (view->minimumWidth() == view->maximumWidth()) return view->minimumWidth();
  return view->sizeHint().expandedTo(view->minimumSize()).width();
}

// Places the first `shown` views from left to right without gaps and hides the others. While the
// counter has no answer for this width, nothing is shown, the "更多" button included.
void EditorToolbar::layoutRow() {
  ++layoutPasses_;
  const double maxWidth = width();
  std::vector<double> estimates;
  for (const ToolbarEntry& e : toolbarEntries()) estimates.push_back(e.width);
  const std::optional<int> count = counter_.countFor(maxWidth, estimates);
  const int shown = count.value_or(0);
  // openOverflow reads this to know where the hidden entries begin.
  visibleCount_ = shown;
  int x = 0;
  for (int i = 0; i < int(views_.size()); ++i) {
    QWidget* view = views_[std::size_t(i)];
    if (i < shown) {
      const int w = laidOutWidth(view);
      // The spacer's plain QWidget has no valid hint, so its minimum size supplies the height.
      // Taller views are cut to 36 px; a 30 px one would be centred at y = (39 - 30) / 2 = 4.
      const int h = std::min(view->sizeHint().expandedTo(view->minimumSize()).height(), kButtonHeight);
      view->setGeometry(x, (kRowHeight - 1 - h) / 2, w, h);
      view->show();
      x += w;
    } else {
      view->hide();
    }
  }
  // The button appears only if entries were left out; with the whole table on the row there is
  // nothing to open.
  const bool overflow = count && shown < int(views_.size());
  more_->setGeometry(width() - kButtonWidth, (kRowHeight - 1 - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
  more_->setVisible(overflow);
  // One measurement after the layout, however many layouts came before it.
  if (count && !measurePending_) {
    measurePending_ = true;
    QTimer::singleShot(0, this, [this] {
      measurePending_ = false;
      // Reads the width when the timer fires, so after a series of resizes the latest one is
      // measured.
      measure(width());
    });
  }
}

void EditorToolbar::measure(double maxWidth) {
  // Every entry at the width the row lays it out at, shown or not: the count then does
  // not depend on which entries the last layout showed, so a layout with the measured
  // count measures the same count again and the row settles.
  std::vector<double> widths;
  for (QWidget* view : views_) widths.push_back(laidOutWidth(view));
  // The counter answers whether another layout is needed. That layout schedules a measurement
  // again, so the cycle ends when the counter answers false.
  if (counter_.measured(maxWidth, widths)) layoutRow();
}

void EditorToolbar::openOverflow() {
  const std::vector<ToolbarEntry>& entries = toolbarEntries();
  // Copies the entries the last layout left out. The limit keeps the start inside the table.
  std::vector<ToolbarEntry> hidden(entries.begin() + std::min<std::size_t>(std::size_t(visibleCount_), entries.size()),
                                       entries.end());
  const std::vector<app::editor::OverflowItem> items = app::editor::overflowItems(hidden);
  if (items.empty() || !popups_) return;
  // Kept together with the copy of the hidden entries, so both still match if the row is laid out
  // anew while the popup is open. With 12 entries shown, hidden index 3 is entry 15.
  const int firstHidden = visibleCount_;
  QPointer<EditorToolbar> self(this);
  // One row as narrow as its controls; in a window too narrow for it, the controls wrap
  // into further rows instead of being cut off.
  const int maxRowWidth = std::max(kButtonWidth, window()->width() - 16 - 8);
  PopupBuilder builder = [self, items, hidden, firstHidden, maxRowWidth](QWidget* parent,
                                                                         const PopupClose& close) -> QWidget* {
    auto* box = new QWidget(parent);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(0);
    QHBoxLayout* layout = nullptr;
    int rowWidth = 0;
    for (const app::editor::OverflowItem& item : items) {
      // Select boxes and the split button of the row become plain buttons here, so whatever is no
      // divider counts 40 px.
      const int width = item.isDivider() ? 9 : kButtonWidth;
      if (!layout || rowWidth + width > maxRowWidth) {
        // When a 9 px divider does not fit, a 40 px button does not either, so the next button
        // opens the new row and the divider is simply dropped.
        if (item.isDivider() && layout) continue;  // no divider at the start of a row
        layout = new QHBoxLayout;
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        rows->addLayout(layout);
        rowWidth = 0;
      }
      rowWidth += width;
      if (item.isDivider()) {
        layout->addWidget(new ToolbarDivider(box));
        continue;
      }
      const ToolbarEntry& e = hidden[std::size_t(item.hiddenIndex)];
      // An entry without an icon of its own gets the "more" glyph rather than an empty button.
      auto* button = new ToolbarButton(e.icon ? e.icon : icons::moreHoriz, toQ(e.label), box);
      const int index = firstHidden + item.hiddenIndex;
      // The popup's buttons are not the ones syncHistory updates, so their state is read once, as
      // the popup is built.
      if (self && (e.command == ToolbarCommand::undo || e.command == ToolbarCommand::redo)) {
        const auto* editor = self->editor_.data();
        button->setEnabled(editor && (e.command == ToolbarCommand::undo ? editor->canUndo() : editor->canRedo()));
      }
      QObject::connect(button, &QAbstractButton::clicked, box, [self, close, index] {
        // The popup's result is not used; the command runs from the timer below instead, which Qt
        // drops if the toolbar is destroyed in the meantime.
        close(QVariant());
        // The popup is gone before the command opens anything of its own.
        QTimer::singleShot(kOverflowDelayMs, self.data(), [self, index] {
          // The entry's own view is hidden, so a menu the command opens is anchored to the "更多"
          // button.
          if (self) self->runEntry(index, self->more_);
        });
      });
      layout->addWidget(button);
    }
    // The stretch goes in last, after the controls, and keeps them packed to the left in rows that
    // are not full.
    for (int i = 0; i < rows->count(); ++i) {
      if (auto* row = qobject_cast<QHBoxLayout*>(rows->itemAt(i)->layout())) row->addStretch(1);
    }
    return box;
  };
  AnchoredPopupOptions options;
  options.alignRight = true;
  options.popupHeight = 56;
  showAnchoredPopup(more_, std::move(builder), window(), *popups_, options);
}

// An index outside the table is ignored. Without an anchor the entry's own view serves as one.
void EditorToolbar::runEntry(int index, QWidget* anchor) {
  const std::vector<ToolbarEntry>& entries = toolbarEntries();
  if (index < 0 || index >= int(entries.size())) return;
  runCommand(entries[std::size_t(index)].command, anchor ? anchor : views_[std::size_t(index)]);
}

void EditorToolbar::runCommand(ToolbarCommand command, QWidget* anchor) {
  RichTextEditor* editor = editor_;
  if (!editor) return;
  switch (command) {
    case ToolbarCommand::none: break;
    case ToolbarCommand::undo:
      if (editor->document()->isUndoAvailable()) editor->undoEdit();
      break;
    case ToolbarCommand::redo:
      if (editor->document()->isRedoAvailable()) editor->redoEdit();
      break;
    case ToolbarCommand::clearFormat: clearFormat(*editor); break;
    case ToolbarCommand::header: openHeaderMenu(anchor); break;
    case ToolbarCommand::fontSize: openFontSizeMenu(anchor); break;
    case ToolbarCommand::bold: toggleInlineStyle(*editor, InlineStyle::bold); break;
    case ToolbarCommand::italic: toggleInlineStyle(*editor, InlineStyle::italic); break;
    case ToolbarCommand::strikethrough: toggleInlineStyle(*editor, InlineStyle::strikethrough); break;
    case ToolbarCommand::underline: toggleInlineStyle(*editor, InlineStyle::underline); break;
    case ToolbarCommand::moreTextStyles: openMoreTextStyles(anchor); break;
    case ToolbarCommand::textColor: openColorPicker(anchor, ColorKind::text); break;
    case ToolbarCommand::backgroundColor: openColorPicker(anchor, ColorKind::background); break;
    case ToolbarCommand::alignment: openAlignment(anchor); break;
    case ToolbarCommand::bulletList: toggleList(*editor, richdoc::ListKind::bullet); break;
    case ToolbarCommand::numberedList: toggleList(*editor, richdoc::ListKind::ordered); break;
    case ToolbarCommand::indent: openIndent(anchor); break;
    case ToolbarCommand::lineHeight: openLineHeight(anchor); break;
    case ToolbarCommand::emoji:
      // Hooks are optional: a command whose hook is not set does nothing.
      if (hooks_.openEmoji) hooks_.openEmoji(anchor);
      break;
    case ToolbarCommand::link:
      if (hooks_.openLink) hooks_.openLink(anchor);
      break;
    case ToolbarCommand::image:
      if (hooks_.insertImage) hooks_.insertImage();
      break;
    case ToolbarCommand::attachment:
      if (hooks_.insertAttachment) hooks_.insertAttachment();
      break;
    case ToolbarCommand::quote: toggleBlockquote(*editor); break;
    case ToolbarCommand::divider: insertHorizontalRule(*editor); break;
    case ToolbarCommand::codeBlock: editor->codeBlocks()->toggleCodeBlock(); break;
    case ToolbarCommand::find:
      if (hooks_.openFind) hooks_.openFind();
      break;
  }
  // Covers the commands that act at once. A menu's choice comes later, in that menu's callback.
  syncToolbarState();
}

// Serves two callers: the arrow in the row passes no block and means the caret's, while a tap on a
// numeral passes the block's number and the place where the menu should open.
void EditorToolbar::openListStyleMenu(QWidget* anchor, std::optional<int> targetBlock, std::optional<QPointF> at) {
  if (!editor_ || !popups_ || !anchor) return;
  const QTextBlock target = targetBlock ? editor_->document()->findBlockByNumber(*targetBlock) : editor_->textCursor().block();
  const int current = int(listNumeralStyleOf(target));
  // A cursor follows edits made while the menu is open.
  QTextCursor targetCursor(editor_->document());
  // A block number would go stale when lines are added or removed above it, so it is turned into a
  // position once, here.
  if (targetBlock && target.isValid()) targetCursor.setPosition(target.position());
  PopupBuilder builder = [current](QWidget* parent, const PopupClose& close) -> QWidget* {
    return listStyleMenuBody(current, close, parent);
  };
  AnchoredPopupOptions options;
  options.popupWidth = 314;
  options.popupHeight = 116;
  options.anchorOffset = at;
  QPointer<EditorToolbar> self(this);
  // Tells applyListNumeralStyle that no block was named. In that case targetCursor still stands at
  // the start of the document and does not mark a choice.
  const bool fromToolbar = !targetBlock.has_value();
  showAnchoredPopup(anchor, std::move(builder), window(), *popups_, options)
      | vorlenta::futures::then(this, [self, targetCursor, fromToolbar](const QVariant& value) {
        // An invalid value means the menu closed without a choice.
        if (!self || !self->editor_ || !value.isValid()) return;
        // Limited to 0..2 before the cast, so the number is within the range of styles handled
        // here: 7 would become 2.
        const auto style = static_cast<richdoc::ListNumeralStyle>(std::clamp(value.toInt(), 0, 2));
        applyListNumeralStyle(*self->editor_, targetCursor.block(), style, fromToolbar);
        self->syncToolbarState();
      });
}

// ---- following the caret ------------------------------------------------------------

void EditorToolbar::syncHistory() {
  if (!editor_) return;
  undo_->setEnabled(editor_->canUndo());
  redo_->setEnabled(editor_->canRedo());
}

// Runs on caret moves, selection changes and edits, so the three parts each compare with the
// cached value first and leave an unchanged control without a repaint.
void EditorToolbar::syncToolbarState() {
  if (!editor_) return;
  const QTextCursor caret = editor_->textCursor();
  const int level = headerLevelOf(caret.block());
  if (level != headerLevel_) {
    headerLevel_ = level;
    headerBox_->setText(app::editor::headerBoxText(level));
    headerBox_->update();
  }
  const double size = fontSizeAt(caret);
  if (size != fontSize_) {
    fontSize_ = size;
    fontSizeBox_->setText(app::editor::fontSizeText(size));
    fontSizeBox_->update();
  }
  const CaretColors colors = colorsAt(caret);
  if (!(colors == colors_)) {
    colors_ = colors;
    // fromRgba keeps the alpha part of the colour. No colour at the caret gives the glyph its
    // normal ink back.
    textColor_->setActiveColor(colors.text ? std::optional<QColor>(QColor::fromRgba(*colors.text)) : std::nullopt);
    backgroundColor_->setActiveColor(colors.background ? std::optional<QColor>(QColor::fromRgba(*colors.background))
                                                       : std::nullopt);
  }
}

// ---- menus ---------------------------------------------------------------------------

void EditorToolbar::openHeaderMenu(QWidget* anchor) {
  if (!editor_) return;
  const int current = headerLevel_;
  const AppTheme& theme = themeOf(this);
  std::vector<MenuRow::Fields> rows;
  for (const app::editor::HeaderMenuRow& r : app::editor::headerMenuRows()) {
    // A row previews its header level in the size and weight listed for it; the level is the value
    // the callback receives.
    QFont font = AppTextStyle::body(theme).font(theme);
    font.setPixelSize(r.pixelSize);
    font.setWeight(r.bold ? QFont::Bold : QFont::Normal);
    rows.push_back(MenuRow::valueFields(r.text, r.level, font, r.level == current));
  }
  // The target is the caret's block when the menu opened; a cursor there follows edits.
  QTextCursor target = editor_->textCursor();
  // What is left is the caret end of the selection. applyHeader gets the one block it lies in, not
  // the others that were selected.
  target.clearSelection();
  openEditorMenu(anchor, popups_, 220, rows, [this, target](const QVariant& value) {
    // The cursor becomes null when its document is destroyed, and there is then no block to
    // change.
    if (!editor_ || target.isNull()) return;
    applyHeader(*editor_->document(), target.block(), value.toInt(), editorIsDark(*editor_));
    syncToolbarState();
  });
}

void EditorToolbar::openFontSizeMenu(QWidget* anchor) {
  const AppTheme& theme = themeOf(this);
  std::vector<MenuRow::Fields> rows;
  for (const double size : app::editor::offeredFontSizes()) {
    rows.push_back(MenuRow::valueFields(QString::number(size), size, AppTextStyle::tab(theme).font(theme), size == fontSize_));
  }
  openEditorMenu(anchor, popups_, 130, rows, [this](const QVariant& value) {
    if (!editor_) return;
    // The box shows the size applyFontSize answers, which need not be the one picked. fontSize_ is
    // set along with it so that the next sync compares with what the box really shows.
    const double shown = applyFontSize(*editor_, value.toDouble());
    fontSize_ = shown;
    fontSizeBox_->setText(app::editor::fontSizeText(shown));
    fontSizeBox_->update();
  });
}

namespace {
// The row's value is what the menu hands to the callback, so the strings compared in the callbacks
// below must match those in the row tables.
std::vector<MenuRow::Fields> actionRows(const std::vector<app::editor::ActionMenuRow>& specs) {
  std::vector<MenuRow::Fields> rows;
  for (const app::editor::ActionMenuRow& r : specs) {
    rows.push_back(MenuRow::actionFields(r.text, r.value, r.icon));
  }
  return rows;
}
}  // namespace

void EditorToolbar::openMoreTextStyles(QWidget* anchor) {
  openEditorMenu(anchor, popups_, 130, actionRows(app::editor::moreTextStyleRows()), [this](const QVariant& value) {
    if (!editor_) return;
    const QString v = value.toString();
    // A value that matches none of the three names changes nothing.
    if (v == QLatin1String("sup")) toggleInlineStyle(*editor_, InlineStyle::superscript);
    else if (v == QLatin1String("sub")) toggleInlineStyle(*editor_, InlineStyle::subscript);
    else if (v == QLatin1String("code")) toggleInlineStyle(*editor_, InlineStyle::code);
  });
}

void EditorToolbar::openAlignment(QWidget* anchor) {
  openEditorMenu(anchor, popups_, 150, actionRows(app::editor::alignmentRows()), [this](const QVariant& value) {
    if (!editor_) return;
    // A name that stands for no alignment gives an empty optional, and nothing is applied.
    if (const auto align = richdoc::textAlignFromName(value.toString().toStdString())) applyAlignment(*editor_, *align);
  });
}

void EditorToolbar::openIndent(QWidget* anchor) {
  openEditorMenu(anchor, popups_, 130, actionRows(app::editor::indentRows()), [this](const QVariant& value) {
    if (!editor_) return;
    // Comes first because the indent commands then work on the selection it provides. Any value
    // other than "indent" takes the unindent branch.
    ensureSelection(*editor_);
    if (value.toString() == QLatin1String("indent")) editor_->indentBlock();
    else editor_->unindentBlock();
  });
}

void EditorToolbar::openLineHeight(QWidget* anchor) {
  openEditorMenu(anchor, popups_, 110, actionRows(app::editor::lineHeightRows()), [this](const QVariant& value) {
    if (!editor_) return;
    const QString v = value.toString();
    // Handled before the number is parsed, since this word removes the line height instead of
    // setting one. Other values are factors, such as "1.5"; text that is no number is ignored.
    if (v == QLatin1String("default")) {
      clearLineHeight(*editor_);
      return;
    }
    bool ok = false;
    const double factor = v.toDouble(&ok);
    if (ok) applyLineHeight(*editor_, factor);
  });
}

// Applies a text or background colour, or removes it when `color` is empty, and brings the
// matching button up to date.
void EditorToolbar::applyColorKind(ColorKind kind, std::optional<app::editor::Argb> color) {
  if (!editor_) return;
  applyColor(*editor_, kind, color, recent_);
  CaretColors next = colors_;
  (kind == ColorKind::text ? next.text : next.background) = color;
  // Since the cache now holds the new colour, the next sync may see no difference and skip the
  // button; that is why it is tinted here as well. The other kind's colour stays as it was.
  colors_ = next;
  ToolbarButton* button = kind == ColorKind::text ? textColor_ : backgroundColor_;
  button->setActiveColor(color ? std::optional<QColor>(QColor::fromRgba(*color)) : std::nullopt);
}

void EditorToolbar::openColorPicker(QWidget* anchor, ColorKind kind) {
  if (!popups_ || !anchor) return;
  QPointer<EditorToolbar> self(this);
  // Copied when the picker opens, so the grid has a list of its own; without a store of recent
  // colours it starts empty.
  const std::vector<app::editor::Argb> recentColors = recent_ ? recent_->colors(kind) : std::vector<app::editor::Argb>();
  PopupBuilder builder = [self, recentColors, kind](QWidget* parent, const PopupClose& close) -> QWidget* {
    // The grid's own close function goes along, so that the custom panel can shut the grid once a
    // colour is chosen there.
    auto openCustom = [self, kind, close](QWidget* row) {
      if (self) self->openCustomColor(row, kind, close);
    };
    return menuBody(parent, {new ColorGrid(recentColors, close, openCustom)});
  };
  AnchoredPopupOptions options;
  options.popupWidth = 248;
  showAnchoredPopup(anchor, std::move(builder), window(), *popups_, options)
      | vorlenta::futures::then(this, [self, kind](const QVariant& value) {
        if (!self || !value.isValid()) return;
        // The grid answers in two types: a string means "no colour", a number is the colour
        // itself. An invalid value was already turned away above.
        if (value.typeId() == QMetaType::QString) self->applyColorKind(kind, std::nullopt);
        else self->applyColorKind(kind, app::editor::Argb(value.toUInt()));
      });
}

// Opens a second popup beside the grid's row while the grid is still open.
void EditorToolbar::openCustomColor(QWidget* anchor, ColorKind kind, const std::function<void(const QVariant&)>& closeGrid) {
  if (!popups_) return;
  QPointer<EditorToolbar> self(this);
  PopupBuilder builder = [](QWidget* parent, const PopupClose& close) -> QWidget* {
    return new CustomColorPanel(
        [close](std::optional<app::editor::Argb> c) {
          // Sent as an unsigned number, which the callback reads back with toUInt; cancelling
          // sends an invalid value.
          close(c ? QVariant::fromValue(uint(*c)) : QVariant());
        },
        parent);
  };
  AnchoredPopupOptions options;
  options.popupWidth = 280;
  options.sideRight = true;
  showAnchoredPopup(anchor, std::move(builder), window(), *popups_, options)
      | vorlenta::futures::then(this, [self, kind, closeGrid](const QVariant& value) {
        if (!value.isValid()) return;  // "取消": the grid stays open
        // The grid closes with an invalid value, so its callback in openColorPicker returns early
        // and the colour is applied once, by the next line.
        closeGrid(QVariant());
        if (self) self->applyColorKind(kind, app::editor::Argb(value.toUInt()));
      });
}

}  // namespace app::widgets::editor
