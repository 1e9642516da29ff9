/*
 * Shows a modal dialog in which the user picks where an item moves to, and hands the pick back as
 * a future. The search field, the tree and the confirm button work on one MoveToState: input
 * changes the state first, then refresh() copies its rows into the tree for painting and hit
 * testing, so a change to the state is not seen until refresh() runs. The tree paints its rows
 * itself and turns the arrows with short animations. The result leaves through the done signal,
 * which finishWith() ties to the closing of the overlay.
 */
#include "app/widgets/dialogs/move_to_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

namespace app::widgets {
namespace {

constexpr int kDialogWidth = 400;
constexpr int kRowInset = 4;
constexpr qreal kRowRadius = 6;
constexpr int kGuideSlot = 12;
constexpr int kArrowBox = 20;  // 16 px icon with 2 px inset on each side
constexpr int kArrowIcon = 16;
constexpr qreal kGlyphSize = 12;
constexpr int kGlyphGap = 6;
constexpr int kCheckIcon = 14;
constexpr int kSearchHeight = 32;
constexpr int kTurnMs = 90;
// Lower bound both when the height is worked out from the screen and when fitHeight() shortens the
// list for a low window.
constexpr qreal kMinContentHeight = 240;

}  // namespace

// A screen 1080 px high gives 756 - 130 = 626, one of 1440 px gives 878 and is cut to 800, and a
// height of 0 (no screen known) gives -130 and is raised to 240.
qreal moveToContentHeight(qreal screenHeight) { return std::clamp(0.7 * screenHeight - 130, kMinContentHeight, 800.0); }

// ---- MoveTreeView ----

MoveTreeView::MoveTreeView(MoveToState& state, QWidget* parent) : QWidget(parent), state_(state) {
  // Without tracking, move events come only while a button is held, and rows would not light up
  // under a resting pointer.
  setMouseTracking(true);
  refresh();
}

// Takes a new copy of the visible rows from the state. The fixed height follows the row count,
// which is what gives the scroll area its range.
void MoveTreeView::refresh() {
  rows_ = state_.rows();
  setFixedHeight(int(rows_.size()) * kRowHeight);
  updateGeometry();
  update();
}

QSize MoveTreeView::sizeHint() const { return {kDialogWidth, int(rows_.size()) * kRowHeight}; }

QRect MoveTreeView::rowRect(int index) const { return {0, index * kRowHeight, width(), kRowHeight}; }

// Must agree with the x that paintEvent() reaches for the arrow, or clicks miss the drawn icon: at
// depth 2 both give 4 + 2 * 12 = 28.
QRect MoveTreeView::arrowRect(int index) const {
  const int x = kRowInset + rows_[index].depth * kGuideSlot;
  return {x, index * kRowHeight + (kRowHeight - kArrowBox) / 2, kArrowBox, kArrowBox};
}

// Gives -1 outside the rows. Negative y is tested by itself because integer division rounds toward
// zero and would report a point just above the view as row 0.
int MoveTreeView::rowAt(QPoint pos) const {
  if (pos.x() < 0 || pos.x() >= width() || pos.y() < 0) return -1;
  const int i = pos.y() / kRowHeight;
  return i < int(rows_.size()) ? i : -1;
}

// How far the arrow is turned, from 0 (collapsed) to 1 (expanded). A running animation's value
// goes before the row's own state.
qreal MoveTreeView::turnOf(const MoveRow& row) const {
  auto it = turns_.find(row.id);
  if (it != turns_.end()) return *it;
  return row.expanded ? 1 : 0;
}

// Both values are read before the toggle. An arrow clicked at 0.4 while opening turns back from
// 0.4 to 0 instead of jumping to 1 first.
void MoveTreeView::toggleAnimated(const QString& id) {
  const bool was = state_.isExpanded(id);
  const qreal from = turns_.value(id, was ? 1 : 0);
  state_.toggle(id);
  animateTurn(id, from, was ? 0.0 : 1.0);
}

void MoveTreeView::animateTurn(const QString& id, qreal from, qreal to) {
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(kTurnMs);
  connect(animation, &QVariantAnimation::valueChanged, this, [this, id](const QVariant& v) {
    turns_[id] = v.toReal();
    update();
  });
  connect(animation, &QVariantAnimation::finished, this, [this, id, animation] {
    // With the entry gone, turnOf() goes back to the row's expanded flag, so the map holds only
    // arrows that are turning.
    turns_.remove(id);
    // Deleted later, since this runs inside the animation's own signal.
    animation->deleteLater();
    update();
  });
  // Set before the start, so that a repaint ahead of the first step does not show the arrow
  // already at its end.
  turns_[id] = from;
  animation->start();
}

void MoveTreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = rowAt(event->position().toPoint());
  // The test for -1 has to come first, as it guards the index into rows_.
  pressedArrow_ = pressed_ >= 0 && rows_[pressed_].canExpand &&
                  arrowRect(pressed_).contains(event->position().toPoint());
  update();
}

void MoveTreeView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int pressed = pressed_;
  const bool arrow = pressedArrow_;
  // Cleared before the early return below, so a release outside the row still takes the highlight
  // away.
  pressed_ = -1;
  pressedArrow_ = false;
  update();
  const QPoint pos = event->position().toPoint();
  // The release must land on the pressed row. As rowAt() answers only for existing rows, this also
  // keeps the index valid if the list got shorter in between.
  if (pressed < 0 || rowAt(pos) != pressed) return;
  const MoveRow row = rows_[pressed];
  // Press and release both have to hit the arrow; one that slides from the arrow onto the rest of
  // the row counts as a click on the row.
  if (arrow && arrowRect(pressed).contains(pos)) {
    toggleAnimated(row.id);
  } else {
    const bool wasExpanded = row.expanded;
    state_.clickRow(row);
    if (row.canExpand && state_.isExpanded(row.id) != wasExpanded) {
      // clickRow toggled it; animate the arrow from where it was.
      animateTurn(row.id, wasExpanded ? 1.0 : 0.0, wasExpanded ? 0.0 : 1.0);
    }
    // Sent after every click on a row, even if the pick stayed the same, and before rows_ is
    // renewed: a handler should ask the state, not rows().
    emit pickedChanged();
  }
  refresh();
}

void MoveTreeView::mouseMoveEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint());
  if (row != hovered_) {
    hovered_ = row;
    update();
  }
}

void MoveTreeView::leaveEvent(QEvent*) {
  hovered_ = -1;
  update();
}

void MoveTreeView::paintEvent(QPaintEvent* event) {
  const AppTheme& theme = themeOf(this);
  const bool dark = isDark(theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const AppTextStyle body = AppTextStyle::body(theme);
  const QFont labelFont = body.font(theme);
  const QColor pickedFill = ThemeTints::of(dark).accentCurrent;
  QColor hoverFill = theme.palette.textPrimary;
  hoverFill.setAlpha(0x0A);

  // Paints only the rows the exposed rectangle touches. Without rows, last is -1 and the loop does
  // not run.
  const int first = std::max(0, event->rect().top() / kRowHeight);
  const int last = std::min(int(rows_.size()) - 1, event->rect().bottom() / kRowHeight);
  for (int i = first; i <= last; ++i) {
    const MoveRow& row = rows_[i];
    const QRect r = rowRect(i);
    p.setPen(Qt::NoPen);
    if (row.picked) {
      p.setBrush(pickedFill);
      p.drawRoundedRect(QRectF(r), kRowRadius, kRowRadius);
    }
    // The fill is nearly transparent (alpha 10 of 255), so a picked row's colour still shows
    // through it.
    if (i == hovered_ || i == pressed_) {
      p.setBrush(hoverFill);
      p.drawRoundedRect(QRectF(r), kRowRadius, kRowRadius);
    }
    qreal x = kRowInset;
    // Indent guides: a 12 px slot per level with a 1 px line at its right edge.
    for (int d = 0; d < row.depth; ++d) {
      p.fillRect(QRectF(x + kGuideSlot - 1, r.top(), 1, r.height()), theme.palette.outline);
      x += kGuideSlot;
    }
    if (row.canExpand) {
      p.save();
      const QRectF box(x, r.top() + (kRowHeight - kArrowBox) / 2.0, kArrowBox, kArrowBox);
      // The origin moves to the middle of the box so that the icon turns in place; the restore
      // below keeps the turn away from the rest of the row.
      p.translate(box.center());
      p.rotate(90 * turnOf(row));
      p.setFont(iconFont(kArrowIcon));
      p.setPen(theme.palette.textTertiary);
      p.drawText(QRectF(-kArrowIcon / 2.0, -kArrowIcon / 2.0, kArrowIcon, kArrowIcon), Qt::AlignCenter,
                 iconText(icons::chevronRight));
      p.restore();
    }
    // Added for rows without an arrow too, so that rows of one level line up.
    x += kArrowBox;
    if (row.kind == MoveRow::Kind::category) {
      CategoryGlyph::Options glyph{row.icon, row.id, kGlyphSize, {}, {}, {}};
      const QSizeF e = CategoryGlyph::extent(glyph);
      CategoryGlyph::paint(p, QPointF(x, r.top() + (kRowHeight - e.height()) / 2), glyph, theme);
      x += e.width() + kGlyphGap;
    }
    // QRect::right() is the last pixel inside, hence the + 1: in a row 400 px wide the content
    // ends at 396, and the check mark takes 382 to 396.
    qreal right = r.right() + 1 - kRowInset;
    if (row.picked) {
      const QRectF check(right - kCheckIcon, r.top() + (kRowHeight - kCheckIcon) / 2.0, kCheckIcon, kCheckIcon);
      p.setFont(iconFont(kCheckIcon));
      p.setPen(theme.palette.accent);
      p.drawText(check, Qt::AlignCenter, iconText(icons::check));
      right -= kCheckIcon;
    }
    p.setFont(labelFont);
    p.setPen(body.color);
    // Deep nesting can push x past the right end; the width then stays at 0 instead of going
    // negative.
    const QRectF labelRect(x, r.top(), std::max(0.0, right - x), kRowHeight);
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(labelFont).elidedText(row.label, Qt::ElideRight, labelRect.width()));
  }
}

// ---- MoveToDialog ----

MoveToDialog::MoveToDialog(MoveToInput input, qreal contentHeight, QWidget* parent)
    : DialogCard(parent), state_(std::move(input)) {
  const AppTheme& theme = themeOf(parent);

  // Title: the moved item (icon, name) over the caption "移动到".
  auto* title = new QWidget(this);
  title->setFixedWidth(kDialogWidth);
  auto* titleColumn = new QVBoxLayout(title);
  titleColumn->setContentsMargins(0, 0, 0, 0);
  titleColumn->setSpacing(0);
  // Read from the state because the constructor's own input has been moved from.
  const MoveToInput& in = state_.input();
  if (!in.itemName.isEmpty()) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (in.itemIcon) {
      QFont iconFontText;
      iconFontText.setFamilies({QStringLiteral("Noto Color Emoji"), theme.fontFamilies.value(0)});
      iconFontText.setPixelSize(12);
      auto* icon = new QLabel(*in.itemIcon, title);
      icon->setFont(iconFontText);
      row->addWidget(icon);
      row->addSpacing(5);
    }
    const AppTextStyle body = AppTextStyle::body(theme);
    row->addWidget(new ElidedLabel(in.itemName, body.font(theme), body.color, title), 1);
    titleColumn->addLayout(row);
    titleColumn->addSpacing(2);
  }
  const AppTextStyle caption = AppTextStyle::caption(theme, theme.palette.textTertiary);
  titleColumn->addWidget(new ElidedLabel(QStringLiteral("移动到"), caption.font(theme), caption.color, title));

  // Content: the search field, 8 px, the tree (or the empty text).
  auto* content = new QWidget(this);
  content_ = content;
  // Fixed, so the dialog keeps its size while a search shortens the list. fitHeight() reads this
  // height back as the minimum height.
  content->setFixedSize(kDialogWidth, int(std::round(contentHeight)));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  DialogTextField::Style searchStyle;
  const AppTextStyle searchText = AppTextStyle::caption(theme);
  searchStyle.font = searchText.font(theme);
  searchStyle.textColor = searchText.color;
  searchStyle.hintColor = theme.palette.textTertiary;
  searchStyle.padding = theme.input.contentPadding;
  searchStyle.outlined = false;
  searchStyle.clearButton = true;
  searchStyle.fixedHeight = kSearchHeight;
  search_ = new DialogTextField(QString(), QStringLiteral("🔍 搜索分类或分组"), searchStyle, content);
  column->addWidget(search_);
  column->addSpacing(8);

  auto* stackHost = new QWidget(content);
  auto* stack = new QStackedLayout(stackHost);
  scroll_ = new QScrollArea(stackHost);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selectors match the object names set below; renaming either widget there loses its
  // transparent background.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"
                                       "#moveTreeViewport,#moveTree{background:transparent;}"));
  useThemeScrollBar(scroll_->verticalScrollBar());  // and again after each change of the theme
  scroll_->viewport()->setObjectName(QStringLiteral("moveTreeViewport"));
  tree_ = new MoveTreeView(state_);
  tree_->setObjectName(QStringLiteral("moveTree"));
  scroll_->setWidget(tree_);
  stack->addWidget(scroll_);
  auto* empty = new QLabel(QStringLiteral("没有匹配的分类或分组"), stackHost);
  empty->setAlignment(Qt::AlignCenter);
  empty->setFont(caption.font(theme));
  QPalette pal = empty->palette();
  pal.setColor(QPalette::WindowText, caption.color);
  empty->setPalette(pal);
  empty_ = empty;
  stack->addWidget(empty_);
  column->addWidget(stackHost, 1);

  // By its header, ModalOverlay finds the cancel button by this label; with another one, Escape
  // would need setCancelButton().
  cancel_ = new DialogButton(DialogButton::Kind::text, QStringLiteral("取消"), this);
  confirm_ = new DialogButton(DialogButton::Kind::filled, QStringLiteral("确定"), this);
  setParts(title, content, {cancel_, confirm_});

  // The state has to take the search text before refresh() asks it for the rows.
  connect(search_, &DialogTextField::textChanged, this, [this](const QString& text) {
    state_.setSearch(text);
    refresh();
  });
  connect(tree_, &MoveTreeView::pickedChanged, this, [this] { confirm_->setEnabled(state_.canConfirm()); });
  connect(cancel_, &QPushButton::clicked, this, [this] { emit done(std::nullopt); });
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // Without a pick nothing is sent and the dialog stays open.
    if (state_.picked()) emit done(state_.picked());
  });
  // Chooses the first page and the confirm button's first state, so it has to follow the creation
  // of all the widgets it touches.
  refresh();
}

// Takes the missing height out of the list alone: a dialog 60 px too tall with a 626 px content
// gets 566, while one of 260 px stops at 240. It only ever shrinks, so a later call with more room
// does not give height back.
void MoveToDialog::fitHeight(int height) {
  const int over = sizeHint().height() - height;
  if (over <= 0) return;
  const int least = int(std::round(kMinContentHeight));
  const int content = content_->minimumHeight();
  if (content > least) content_->setFixedHeight(std::max(least, content - over));
}

void MoveToDialog::refresh() {
  tree_->refresh();
  // Relies on the constructor having put the empty text straight into the host of the stacked
  // layout.
  auto* stack = static_cast<QStackedLayout*>(empty_->parentWidget()->layout());
  stack->setCurrentWidget(tree_->rows().empty() ? empty_ : static_cast<QWidget*>(scroll_));
  confirm_->setEnabled(state_.canConfirm());
}

QFuture<std::optional<MoveTarget>> showMoveToDialog(QWidget* context, MoveToInput input, OutsideClick outside) {
  QScreen* screen = context && context->screen() ? context->screen() : nullptr;
  const qreal screenHeight = screen ? screen->geometry().height() : 0;
  QWidget* window = context ? context->window() : nullptr;
  auto* dialog = new MoveToDialog(std::move(input), moveToContentHeight(screenHeight), window);
  // Made for the screen, the list is shorter in a window that has less room; a dialog
  // that still does not fit scrolls in the overlay.
  if (window) dialog->fitHeight(dialogRoomHeight(window->height()));
  // Comes after fitHeight(), so the overlay receives the card at its final height; it owns the
  // dialog from here on.
  auto* overlay = new ModalOverlay(context, dialog);
  overlay->setClosesOnOutsideClick(outside == OutsideClick::closes);
  // Cancelling and an overlay destroyed without an answer both end as an empty result, so the
  // caller cannot tell them apart.
  return finishWith<MoveTarget>(overlay, dialog, &MoveToDialog::done);
}

}  // namespace app::widgets
