/*
 * Lays a dimming layer over a window with a card centred on it, and supplies the pieces such a
 * card is built from. The layer owns the card as its child, recentres it when the window or the
 * card changes size and moves it into a scrolling view once it is too tall. Presses beside the
 * card and keys it leaves unhandled end at the layer, which decides whether they close the dialog.
 * Closing hides the layer, hands the keyboard back, emits closed and deletes later. Card, buttons
 * and field ask themeOf for colours while painting, so they follow a change of brightness.
 */
#include "app/widgets/dialogs/dialog_parts.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/popup_scroll.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"

namespace app::widgets {
namespace {

constexpr qreal kCardRadius = 10;
// The confirmation dialogs subtract twice this value, written out as 24, to get their content's
// width, so both places must change together.
constexpr int kCardPadding = 24;
constexpr int kTitleGap = 16;
constexpr int kActionsGap = 24;
constexpr int kActionSpacing = 8;
constexpr qreal kButtonRadius = 6;
constexpr int kButtonHeight = 40;
constexpr int kClearIconSize = 14;
const QColor kScrim(0, 0, 0, 0x8A);
// Kept free above and below a card that is taller than the window.
constexpr int kOverlayMargin = 24;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with an opacity
// of 0.38 ends at 0.19.
QColor withAlpha(QColor c, qreal opacity) {
  c.setAlphaF(float(c.alphaF() * opacity));
  return c;
}

}  // namespace

// ---- ModalOverlay ----

ModalOverlay::ModalOverlay(QWidget* context, QWidget* card)
    : QWidget(context ? context->window() : nullptr), card_(card), scrim_(kScrim) {
  // The popups of the window close, but for those the dialog was opened from.
  closePopupsForDialog(this, context);
  // Wheel and other mouse events that the overlay does not accept stop here instead of passing to
  // the window underneath.
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  // Changing the parent hides the card, so it is shown again further down, once it has its place.
  card_->setParent(this);
  card_->installEventFilter(this);  // a card that changes its size stays centred
  if (parentWidget()) parentWidget()->installEventFilter(this);
  // Placed while still hidden, so the dialog does not first appear at a wrong size or position.
  place();
  show();
  raise();
  card_->show();
  // Keys go back there when the dialog closes (a dialog opened from another dialog).
  if (QWidget* keys = QApplication::focusWidget(); keys && parentWidget() && parentWidget()->isAncestorOf(keys))
    returnFocus_ = keys;
  // This has to follow the lookup of the focus widget above; the other way round the overlay would
  // remember itself.
  setFocus();  // keys no longer reach the page below; a dialog may move the focus to its field
}

// Deletes the overlays directly, without the keyboard hand-back that close() does. The pointers
// are guarded because deleting one dialog may take another with it; a pointer that has become null
// is then deleted without effect.
void destroyDialogsOver(QWidget* window) {
  if (!window) return;
  QList<QPointer<ModalOverlay>> overlays;
  for (ModalOverlay* o : window->findChildren<ModalOverlay*>(Qt::FindDirectChildrenOnly)) overlays << o;
  // The newest first: a dialog opened from another goes before the one below it.
  for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) delete it->data();
}

void ModalOverlay::close() {
  if (closing_) return;
  // Set before hide(), so that events arriving while the overlay goes away neither recentre the
  // card nor start a second close.
  closing_ = true;
  // Hiding a dialog that has the keys would pass them on to the next widget in the tab
  // order, anywhere in the window; they go back to where they were before it opened,
  // or else to the dialog that is now on top.
  QWidget* keys = QApplication::focusWidget();
  // Has to be read before hide(), which moves the focus on. When the keys were elsewhere, they are
  // left where they are.
  const bool hadKeys = keys && (keys == this || isAncestorOf(keys));
  hide();
  if (hadKeys) {
    QWidget* next = returnFocus_ && returnFocus_->isVisible() ? returnFocus_.data() : nullptr;
    if (!next && parentWidget()) {
      // raise() moves a widget to the end of its parent's child list, so walking the list
      // backwards meets the topmost dialog first.
      const auto siblings = parentWidget()->findChildren<ModalOverlay*>(Qt::FindDirectChildrenOnly);
      for (auto it = siblings.crbegin(); it != siblings.crend() && !next; ++it)
        if (*it != this && (*it)->isVisible() && !(*it)->closing_) next = *it;
    }
    if (next) next->setFocus(Qt::OtherFocusReason);
  }
  // Deletion is deferred, so without this the hidden overlay would still react to the window's
  // resizes until the event loop runs.
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  emit closed();
  // close() can be reached from the overlay's own mouse and key handlers, so the object must
  // survive until they have returned.
  deleteLater();
}

void ModalOverlay::setScrimColor(const QColor& color) {
  scrim_ = color;
  update();
}

// Covers the parent's whole area, in the parent's own coordinates. The card is centred explicitly
// because a hidden overlay, or one whose size stays the same, gets no resize event here.
void ModalOverlay::place() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  centreCard();
}

// The height left for a card between the two margins: a window 600 high leaves 552. A window lower
// than the margins still gives 1, so the result is never zero or negative.
int dialogRoomHeight(int windowHeight) { return std::max(1, windowHeight - 2 * kOverlayMargin); }

// Works from the card's size hint, not its present size. A card of 330 by 200 in a window of 800
// by 600 lands at (235, 200). One that is 900 high exceeds the room of 552 and is wrapped; from
// then on the view is positioned instead, even if the card fits again later.
void ModalOverlay::centreCard() {
  const QSize hint = card_->sizeHint();
  const int room = dialogRoomHeight(height());
  if (hint.height() > room && !scroll_) wrapCard();
  if (!scroll_) {
    const QSize size(std::min(hint.width(), std::max(1, width())), std::min(hint.height(), std::max(1, height())));
    card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    return;
  }
  // The card keeps its own size inside the view; the view is the room's height, with
  // the bar beside the card while it scrolls.
  const QSize natural = scroll_->contentSize();
  const bool scrolls = natural.height() > room;
  // The bar's width is added to the card's, so the bar takes nothing from the content; it is left
  // out when nothing scrolls. A window narrower than the sum limits the view.
  const int w = std::min(natural.width() + (scrolls ? scroll_->barWidth() : 0), std::max(1, width()));
  const int h = std::min(natural.height(), room);
  scroll_->setGeometry(QRect(QPoint((width() - w) / 2, (height() - h) / 2), QSize(w, h)));
}

// Puts the card into a view it scrolls in. Moving it hides it for a moment, which
// passes the keyboard on to the next widget of the window: a field of the card that
// had it gets it back.
void ModalOverlay::wrapCard() {
  // Taken before the move, since afterwards the focus is already elsewhere. The guarded pointer
  // covers a widget that is destroyed on the way.
  const QPointer<QWidget> keys = QApplication::focusWidget();
  const bool keysInCard = keys && (keys == card_ || card_->isAncestorOf(keys));
  scroll_ = new PopupScroll(card_, this);
  scroll_->setObjectName(QStringLiteral("dialogScroll"));
  card_->show();
  scroll_->show();
  if (keysInCard && keys) keys->setFocus(Qt::OtherFocusReason);
}

// Once the card is wrapped this is the view's rectangle, so a press on the scroll bar beside the
// card counts as inside.
QRect ModalOverlay::cardRect() const { return scroll_ ? scroll_->geometry() : card_->geometry(); }

// Follows the window through its resizes, and the card through its own resizes and the layout
// requests that announce a new size hint. Centring resizes the card and can come back here, but it
// settles because an unchanged geometry sends no further resize.
bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == card_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && !closing_)
    centreCard();
  return QWidget::eventFilter(watched, event);
}

void ModalOverlay::resizeEvent(QResizeEvent*) { centreCard(); }

void ModalOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), scrim_);
}

// A click outside the card goes nowhere else; it closes a dialog that closes that way
// (closesOnOutsideClick), and only when both the press and the release are outside.
void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressedOutside_ = !cardRect().contains(event->position().toPoint());
}

void ModalOverlay::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool outside = !cardRect().contains(event->position().toPoint());
  if (pressedOutside_ && outside && closesOnOutsideClick()) close();
  // Reset after each release, so a press outside counts for one click only.
  pressedOutside_ = false;
}

// An explicitly set button wins. Otherwise the button is recognised by its label, so changing
// these texts changes what Escape and an outside click do. Visibility is judged relative to the
// card, which also works while the overlay itself is hidden.
QAbstractButton* ModalOverlay::cancelButton() const {
  if (cancel_) return cancel_.data();
  for (DialogButton* b : card_->findChildren<DialogButton*>()) {
    if (b->isVisibleTo(card_) && (b->text() == QStringLiteral("取消") || b->text() == QStringLiteral("关闭"))) return b;
  }
  return nullptr;
}

// Keys the dialog leaves unhandled stop here instead of reaching the window's page;
// Escape cancels the dialog.
void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  // Accepted before anything else, so keys that do nothing here do not travel on to the parent
  // either.
  event->accept();
  if (event->key() != Qt::Key_Escape || closing_) return;
  // The first match decides: a cancel button, then the escape action, then a plain close. A
  // disabled cancel button still counts as a match, so Escape does nothing then instead of falling
  // through to the other two.
  if (QAbstractButton* cancel = cancelButton()) {
    if (cancel->isEnabled()) cancel->click();  // a disabled cancel: nothing can be cancelled now
  } else if (escapeAction_) {
    escapeAction_();
  } else if (closesOnOutsideClick()) {
    close();
  }
}

// Unless it was set explicitly, the answer depends on the card: one with a visible cancel button
// stays open on an outside click, one without closes.
bool ModalOverlay::closesOnOutsideClick() const { return closesOnOutsideClick_.value_or(cancelButton() == nullptr); }

// ---- DialogCard ----

DialogCard::DialogCard(QWidget* title, QWidget* content, const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent) {
  setParts(title, content, actions);
}

// To be called once per card, because it installs the card's layout and a widget takes just one.
// Title may be null, content may not. The layouts make all the parts children of the card.
void DialogCard::setParts(QWidget* title, QWidget* content, const QList<QWidget*>& actions) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  column->setSpacing(0);
  // Ties the card's size to its content's size hint. When a part is shown or hidden the card
  // changes size by itself, and the overlay, which filters its events, centres it again.
  column->setSizeConstraint(QLayout::SetFixedSize);
  if (title) {
    column->addWidget(title);
    column->addSpacing(kTitleGap);
  }
  column->addWidget(content);
  column->addSpacing(kActionsGap);
  auto* row = new QHBoxLayout();
  row->setSpacing(kActionSpacing);
  // The stretch takes up the spare width and so pushes the actions to the right edge.
  row->addStretch(1);
  for (QWidget* a : actions) row->addWidget(a);
  column->addLayout(row);
}

void DialogCard::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.palette.surface);
  p.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
}

// ---- DialogButton ----

DialogButton::DialogButton(Kind kind, const QString& label, QWidget* parent) : HoverButton(label, parent), kind_(kind) {
  setCursor(Qt::PointingHandCursor);
  // Reachable with Tab but not focused by a click, so pressing a button leaves the keys in the
  // field being edited.
  setFocusPolicy(Qt::TabFocus);
  QFont f;
  f.setFamilies(themeOf(this).fontFamilies);
  f.setPixelSize(14);
  f.setWeight(QFont::Medium);
  setFont(f);
}

// Padding is 24 px a side for filled kinds and 12 for text buttons, with a least width of 64. A
// label 28 px wide gives 76 when filled; as a text button it comes to 52 and is raised to 64.
QSize DialogButton::sizeHint() const {
  const qreal pad = kind_ != Kind::text ? 24 : 12;
  const qreal w = std::ceil(QFontMetricsF(font()).horizontalAdvance(text())) + 2 * pad;
  return {std::max(64, int(w)), kButtonHeight};
}

// The hover state is kept here because the painting is done by hand in the subclass; each change
// has to ask for a repaint.
void HoverButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void DialogButton::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF r = QRectF(rect());
  QColor fg;
  if (kind_ != Kind::text) {
    if (isEnabled()) {
      p.setBrush(kind_ == Kind::danger ? theme.palette.error : theme.scheme.primary);
      fg = kind_ == Kind::danger ? theme.scheme.onError : theme.scheme.onPrimary;
    } else {
      // A disabled button drops its kind's colour, so danger and filled look alike: a faint tint
      // of the text colour under a stronger label.
      p.setBrush(withAlpha(theme.palette.textPrimary, 0.12));
      fg = withAlpha(theme.palette.textPrimary, 0.38);
    }
    p.drawRoundedRect(r, kButtonRadius, kButtonRadius);
  } else {
    fg = isEnabled() ? theme.textButton.foreground : withAlpha(theme.palette.textPrimary, 0.38);
  }
  // Painted after the fill and before the label, so hover and press tint the background but not
  // the text.
  if (isEnabled() && (hovered() || isDown())) {
    const ButtonStyle& style = kind_ != Kind::text ? theme.filledButton : theme.textButton;
    p.setBrush(style.overlay);
    p.drawRoundedRect(r, kButtonRadius, kButtonRadius);
  }
  p.setPen(fg);
  p.setFont(font());
  p.drawText(r, Qt::AlignCenter, text());
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(const QString& text, QFont font, QColor color, QWidget* parent)
    : QWidget(parent), text_(text), font_(std::move(font)), color_(std::move(color)) {
  // Takes the width that is offered. Together with a minimum width of zero this lets a layout
  // squeeze the label, which then shortens its text instead of widening the row.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  text_ = text;
  // The size hint depends on the text, so the layout has to be told as well as the painting.
  updateGeometry();
  update();
}

void ElidedLabel::setLook(QFont font, QColor color) {
  font_ = std::move(font);
  color_ = std::move(color);
  updateGeometry();
  update();
}

QString ElidedLabel::elide(const QString& text, const QFont& font, qreal width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

QString ElidedLabel::shownText() const { return elide(text_, font_, width()); }

// Asks for the full text's width, rounded up so that a fraction of a pixel does not already cause
// an ellipsis. When the layout gives less, shownText() cuts the text to the actual width.
QSize ElidedLabel::sizeHint() const {
  const QFontMetricsF fm(font_);
  return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, int(std::ceil(QFontMetricsF(font_).height()))}; }

// The colour is held in a member, not in the palette, so retintOwnPalette cannot reach it and it
// is converted here. The event still goes on to the base class.
bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) {
    const QColor now = ThemeColors::counterpart(color_, ThemeColors::Use::text, themeOf(this).brightness);
    if (now != color_) {
      color_ = now;
      update();
    }
  }
  return QWidget::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  p.setPen(color_);
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- DialogTextField ----

DialogTextField::DialogTextField(const QString& text, const QString& hint, Style style, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(text, this)), style_(std::move(style)) {
  edit_->setFrame(false);
  edit_->setPlaceholderText(hint);
  edit_->setFont(style_.font);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->setTextMargins(0, 0, 0, 0);
  QPalette pal = edit_->palette();
  // The line edit draws no background, so the fill and border painted by this widget show through
  // around the text.
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, style_.textColor);
  pal.setColor(QPalette::PlaceholderText, style_.hintColor);
  pal.setColor(QPalette::Highlight, themeOf(this).palette.accent);
  pal.setColor(QPalette::HighlightedText, Qt::white);
  edit_->setPalette(pal);
  edit_->installEventFilter(this);
  // Focus given to the field goes to the inner edit, so a dialog can call setFocus() on the field
  // itself.
  setFocusProxy(edit_);
  // Without a fixed height, padding and line height are added and rounded up: 10 above, 10 below
  // and a line of 17.2 give 38.
  const int height = style_.fixedHeight > 0 ? style_.fixedHeight
                                            : int(std::ceil(style_.padding.top() + style_.padding.bottom() +
                                                            QFontMetricsF(style_.font).height()));
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // Going between empty and non-empty text makes the clear button appear or vanish, so the
    // edit's width is worked out again before the change is passed on.
    layoutEdit();
    update();
    emit textChanged(t);
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { emit submitted(edit_->text()); });
}

// An empty rectangle stands for no button; layout, mouse handling and painting all rely on that.
// In a field 300 wide and 40 high with 12 px of right padding the button's left edge is at 274 and
// its top at 13.
QRect DialogTextField::clearButtonRect() const {
  if (!style_.clearButton || edit_->text().isEmpty()) return {};
  const int right = width() - int(style_.padding.right());
  return {right - kClearIconSize, (height() - kClearIconSize) / 2, kClearIconSize, kClearIconSize};
}

void DialogTextField::layoutEdit() {
  QRectF r = QRectF(rect()).marginsRemoved(style_.padding);
  const QRect clear = clearButtonRect();
  // Ends the edit 4 px before the button, so long text does not run under the icon.
  if (!clear.isNull()) r.setRight(clear.left() - 4);
  edit_->setGeometry(r.toAlignedRect());
}

void DialogTextField::resizeEvent(QResizeEvent*) { layoutEdit(); }

void DialogTextField::mousePressEvent(QMouseEvent* event) {
  // Presses on the edit go to the edit itself; what arrives here hit the padding or the clear
  // button. An empty rectangle contains no point, so without a button the press just moves the
  // focus.
  if (clearButtonRect().contains(event->position().toPoint())) {
    edit_->clear();
    edit_->setFocus();
    return;
  }
  edit_->setFocus();
}

bool DialogTextField::eventFilter(QObject* watched, QEvent* event) {
  // The outline depends on the edit's focus, which changes without any event to this widget, hence
  // the filter and the repaint.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void DialogTextField::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const InputStyle& input = theme.input;
  const QRectF r = QRectF(rect());
  if (style_.outlined) {
    const bool focused = edit_->hasFocus();
    const InputBorder& border = focused ? input.focusedBorder : input.enabledBorder;
    const qreal w = border.width;
    p.setBrush(input.fill);
    p.setPen(QPen(border.color, w));
    // A pen is centred on its path, so the rectangle is drawn in by half the line's width; a 2 px
    // border is inset by 1 and stays whole inside the widget.
    p.drawRoundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), input.radius, input.radius);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(input.fill);
    p.drawRoundedRect(r, input.radius, input.radius);
  }
  const QRect clear = clearButtonRect();
  if (!clear.isNull()) {
    p.setFont(iconFont(kClearIconSize));
    p.setPen(theme.palette.textTertiary);
    p.drawText(clear, Qt::AlignCenter, iconText(icons::close));
  }
}

// ---- dialogLabelRow ----

QWidget* dialogLabelRow(QWidget* context, const QString& label, QWidget* child) {
  constexpr int kLabelBoxWidth = 110;
  constexpr int kLabelGap = 6;
  const AppTheme& theme = themeOf(context);
  auto* row = new QWidget(context);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const AppTextStyle body = AppTextStyle::body(theme);
  auto* box = new QWidget(row);
  box->setFixedWidth(kLabelBoxWidth);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  // The stretch pushes the label to the right end of its box, next to the control.
  boxLayout->addStretch(1);
  auto* text = new ElidedLabel(label, body.font(theme), body.color, box);
  // Replaces the label's expanding policy, so that the stretch before it gets the spare width; the
  // maximum below makes a long label end in an ellipsis.
  text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  text->setMaximumWidth(kLabelBoxWidth);
  boxLayout->addWidget(text, 0, Qt::AlignTop);
  layout->addWidget(box, 0, Qt::AlignTop);
  layout->addSpacing(kLabelGap);
  // The row takes over the control, so the control is destroyed with the row, whose own parent is
  // the context.
  child->setParent(row);
  layout->addWidget(child, 1, Qt::AlignTop);
  return row;
}

}  // namespace app::widgets
