/*
 * Builds and paints the parts of the account forms and opens their dialogs. Painted widgets read
 * their colours from themeOf() in paintEvent, while those made of a QLabel or a line edit copy
 * them into the child's palette and copy them again on a theme change, a new parent or a show. An
 * AccountDialog ends through closeWith() or dismiss(), which share closed_ so that finished goes
 * out once. openDialog() puts the dialog into a ModalOverlay, routes Escape and the overlay's
 * closing back to it and gives the caller a future for the result.
 */
#include "app/modules/account/form/form_widgets.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <cmath>

#include "app/modules/account/form/account_texts.h"
#include "app/modules/account/form/tap_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/toast/center_toast.h"

namespace app::account_form {

using widgets::AppTextStyle;
using widgets::AppTheme;
using widgets::themeOf;

namespace {

constexpr int kButtonHeight = 32;
constexpr int kButtonMinWidth = 72;
constexpr int kButtonTextPx = 13;
constexpr int kSpinnerSize = 14;
constexpr qreal kDialogRadius = 12;
constexpr int kDialogPadding = 24;
const QColor kBarrier(0, 0, 0, 82);  // black at 32 %

widgets::DialogTextField::Style inputStyle(const AppTheme& theme) {
  widgets::DialogTextField::Style s;
  s.font = AppTextStyle::body(theme).font(theme);
  s.textColor = theme.palette.textPrimary;
  s.hintColor = theme.palette.textTertiary;
  s.padding = QMarginsF(12, 8, 12, 8);
  return s;
}

QFont buttonFont(const AppTheme& theme) {
  QFont f;
  f.setFamilies(theme.fontFamilies);
  f.setPixelSize(kButtonTextPx);
  f.setWeight(QFont::Medium);
  return f;
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.8 with opacity
// 0.5 ends at 0.4.
QColor withAlpha(QColor c, qreal opacity) {
  c.setAlphaF(float(c.alphaF() * opacity));
  return c;
}

}  // namespace

FormDivider::FormDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void FormDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themeOf(this).palette.hairline); }

// ---- FormInput ----

FormInput::FormInput(const QString& hint, bool obscure, QWidget* parent)
    : widgets::DialogTextField(QString(), hint, inputStyle(themeOf(parent)), parent) {
  setAccessibleName(hint);
  edit()->setAccessibleName(hint);
  if (obscure) {
    edit()->setEchoMode(QLineEdit::Password);
    // The mask character "•" (U+2022).
    edit()->setStyleSheet(QStringLiteral(
        "QLineEdit { lineedit-password-character: 8226; background: transparent; border: none; padding: 0px; }"));
  }
}

// Starts from the edit's current palette so that the roles not named here keep their colours. Font
// and padding are not touched; inputStyle() gave them to the base class at construction.
void FormInput::applyTheme() {
  const AppTheme& theme = themeOf(this);
  QPalette pal = edit()->palette();
  pal.setColor(QPalette::Text, theme.palette.textPrimary);
  pal.setColor(QPalette::PlaceholderText, theme.palette.textTertiary);
  pal.setColor(QPalette::Highlight, theme.palette.accent);
  edit()->setPalette(pal);
}

// A new parent can mean another window and so another theme, hence both event types. Setting the
// edit's palette raises PaletteChange, which is not tested here, so applyTheme() does not trigger
// itself.
void FormInput::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ParentChange) applyTheme();
  widgets::DialogTextField::changeEvent(event);
}

// Widgets made before they had a window take their colours once they are shown.
void FormInput::showEvent(QShowEvent* event) {
  applyTheme();
  widgets::DialogTextField::showEvent(event);
}

// ---- FormField ----

FormField::FormField(const QString& label, QWidget* child, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), child_(child) {
  label_->setTextFormat(Qt::PlainText);
  auto* column = new QVBoxLayout(this);
  // The 16 px bottom margin is the gap to whatever follows, so fields can be stacked in a layout
  // with spacing 0, as a dialog's body() has.
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(6);
  column->addWidget(label_);
  // Adding the child to the layout makes this field its parent, whatever parent it was created
  // with.
  column->addWidget(child_);
  applyTheme();
}

void FormField::applyTheme() {
  const AppTheme& theme = themeOf(this);
  label_->setFont(AppTextStyle::tab(theme).font(theme));
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText, theme.palette.textSecondary);
  label_->setPalette(pal);
}

void FormField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ParentChange) applyTheme();
  QWidget::changeEvent(event);
}

void FormField::showEvent(QShowEvent* event) {
  applyTheme();
  QWidget::showEvent(event);
}

// ---- FormLink ----

FormLink::FormLink(const QString& label, std::function<void()> action, QWidget* parent)
    : QWidget(parent), label_(label), action_(std::move(action)) {
  setAccessibleName(label);
  setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The cursor and the colour both depend on whether action_ is set, so a new action needs a repaint
// as well. The label stays the same, so the size does too.
void FormLink::setAction(std::function<void()> action) {
  action_ = std::move(action);
  setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

// Hides QWidget::font() so that sizeHint() measures with the same theme font that paintEvent()
// draws with.
QFont FormLink::font() const {
  const AppTheme& theme = themeOf(this);
  return AppTextStyle::body(theme).font(theme);
}

QSize FormLink::sizeHint() const {
  const QFontMetricsF fm(font());
  // Rounded up so that a fraction of a pixel is not cut off: a text 47.3 px wide gives 48 + 2 =
  // 50.
  return {int(std::ceil(fm.horizontalAdvance(label_))) + 2, int(std::ceil(fm.height()))};
}

void FormLink::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setFont(font());
  const QColor inert = widgets::isDark(theme) ? QColor(Qt::white) : QColor(Qt::black);
  p.setPen(action_ ? theme.palette.accent : withAlpha(inert, 0.25));
  p.drawText(rect(), Qt::AlignCenter, label_);
}

void FormLink::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the link cancels the click, and a link without an action emits nothing at
  // all.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !action_) return;
  emit clicked();
  auto action = action_;  // the action may delete the link
  action();
}

// ---- PrimaryButton ----

PrimaryButton::PrimaryButton(const QString& label, bool expand, QWidget* parent)
    : HoverButton(label, parent), expand_(expand), spin_(new QVariantAnimation(this)) {
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFont(buttonFont(themeOf(this)));
  setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The phase runs from 0 to 1 once a second and repeats without end (loop count -1). It is set up
  // here but only setBusy() starts it.
  spin_->setStartValue(0.0);
  spin_->setEndValue(1.0);
  spin_->setDuration(1000);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toReal();
    update();
  });
}

// Repeating the current state is a no-op, so a second setBusy(true) does not restart the spinner.
// Disabling the button is what blocks presses. Leaving the busy state enables it again, so a
// caller that wants it disabled must do that afterwards.
void PrimaryButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  setEnabled(!busy);
  if (busy)
    spin_->start();
  else
    spin_->stop();
  update();
}

QSize PrimaryButton::sizeHint() const {
  // 32 px is the room beside the text, 16 on each side. A label of 26 px gives 58 and is raised to
  // the minimum of 72; one of 50.2 px gives 51 + 32 = 83.
  const qreal w = std::ceil(QFontMetricsF(font()).horizontalAdvance(text())) + 32;
  return {std::max(kButtonMinWidth, int(w)), kButtonHeight + 4};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor fill = theme.scheme.primary;
  // A busy button is disabled too but keeps its full colour; only one disabled for another reason
  // fades to half.
  if (!isEnabled() && !busy_) fill = withAlpha(fill, 0.5);
  p.setBrush(fill);
  const QRectF r = QRectF(rect());
  p.drawRoundedRect(r, theme.filledButton.radius, theme.filledButton.radius);
  if (hovered() && isEnabled()) {
    p.setBrush(theme.filledButton.overlay);
    p.drawRoundedRect(r, theme.filledButton.radius, theme.filledButton.radius);
  }
  if (busy_) {
    // Centres the spinner: in a button of 100 x 36 the box starts at 43, 11 and is 14 px wide and
    // high.
    const QRectF box(r.center().x() - kSpinnerSize / 2.0, r.center().y() - kSpinnerSize / 2.0, kSpinnerSize,
                     kSpinnerSize);
    p.setPen(QPen(theme.scheme.onPrimary, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // QPainter takes angles in sixteenths of a degree, counted counter-clockwise, so the minus
    // sign turns the arc clockwise: phase 0.25 gives -1440, a quarter turn. The span of 270
    // degrees leaves a gap that makes the turning visible. The 1 px inset is half the pen width
    // and keeps the stroke inside the box.
    p.drawArc(box.adjusted(1, 1, -1, -1), int(-phase_ * 360 * 16), 270 * 16);
    // Returning here leaves the label out while the spinner shows.
    return;
  }
  p.setFont(font());
  p.setPen(theme.scheme.onPrimary);
  p.drawText(r, Qt::AlignCenter, text());
}

// ---- BusySpinner ----

BusySpinner::BusySpinner(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke) {
  setFixedSize(diameter, diameter);
  // The animation belongs to the widget and runs from construction until the widget is destroyed;
  // there is no call to stop it.
  auto* spin = new QVariantAnimation(this);
  spin->setStartValue(0.0);
  spin->setEndValue(1.0);
  spin->setDuration(1000);
  spin->setLoopCount(-1);
  connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toReal();
    update();
  });
  spin->start();
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(themeOf(this).palette.accent, stroke_, Qt::SolidLine, Qt::RoundCap));
  // Half the stroke lies outside the arc's path, so the path moves in by that half plus 1 px: 2.5
  // px for a stroke of 3.
  const qreal m = stroke_ / 2 + 1;
  p.drawArc(QRectF(rect()).adjusted(m, m, -m, -m), int(-phase_ * 360 * 16), 270 * 16);
}

// ---- SecondaryButton ----

SecondaryButton::SecondaryButton(const QString& label, QWidget* parent) : HoverButton(label, parent) {
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  QFont f = buttonFont(themeOf(this));
  f.setWeight(QFont::Normal);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures the current text on each call, so the wanted width follows a label that changes.
QSize SecondaryButton::sizeHint() const {
  const qreal w = std::ceil(QFontMetricsF(font()).horizontalAdvance(text())) + 32;
  return {std::max(kButtonMinWidth, int(w)), kButtonHeight + 4};
}

void SecondaryButton::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  const widgets::ButtonStyle& style = theme.outlinedButton;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the middle of the 1 px border on pixel centres, which keeps straight
  // edges sharp and inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(style.border, 1));
  p.setBrush(hovered() && isEnabled() ? style.overlay : QColor(Qt::transparent));
  p.drawRoundedRect(r, style.radius, style.radius);
  p.setFont(font());
  p.setPen(isEnabled() ? style.foreground : theme.palette.textTertiary);
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- ActionBar ----

ActionBar::ActionBar(const QString& cancel, const QString& confirm, QWidget* parent)
    : QWidget(parent), cancel_(new SecondaryButton(cancel, this)), confirm_(new PrimaryButton(confirm, false, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The stretch takes all spare width and so pushes both buttons to the right edge.
  row->addStretch(1);
  row->addWidget(cancel_);
  row->addWidget(confirm_);
}

// ---- DialogHeader ----

DialogHeader::DialogHeader(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)) {
  title_->setTextFormat(Qt::PlainText);
  auto* glyph = new TapGlyph(widgets::icons::close, 16, 24, this);
  glyph->setAccessibleName(texts::close);
  connect(glyph, &TapGlyph::tapped, this, &DialogHeader::closeRequested);
  close_ = glyph;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Stretch 1 gives the title the spare width and keeps the close glyph at the right edge.
  row->addWidget(title_, 1);
  row->addWidget(close_, 0, Qt::AlignVCenter);
  applyTheme();
}

void DialogHeader::applyTheme() {
  const AppTheme& theme = themeOf(this);
  const AppTextStyle h1 = AppTextStyle::h1(theme);
  title_->setFont(h1.font(theme));
  QPalette pal = title_->palette();
  pal.setColor(QPalette::WindowText, h1.color);
  title_->setPalette(pal);
}

void DialogHeader::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ParentChange) applyTheme();
  QWidget::changeEvent(event);
}

void DialogHeader::showEvent(QShowEvent* event) {
  applyTheme();
  QWidget::showEvent(event);
}

// ---- themed labels ----

namespace {

// Reapplies a look to one label whenever its theme may have changed. It is a child of the label,
// so it is deleted with it and label_ needs no check for null.
class LabelTheme : public QObject {
 public:
  LabelTheme(QLabel* label, LabelLook look) : QObject(label), label_(label), look_(std::move(look)) {
    label->installEventFilter(this);
    apply();
  }
  // Returns false so that the label still handles the event itself. apply() raises font and
  // palette changes on the label, but neither type is tested here, so the filter does not loop.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::Show ||
        event->type() == QEvent::ParentChange)
      apply();
    return false;
  }

 private:
  void apply() {
    const auto [font, color] = look_(themeOf(label_));
    label_->setFont(font);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, color);
    label_->setPalette(pal);
  }
  QLabel* label_;
  LabelLook look_;
};

}  // namespace

QLabel* themedLabel(QLabel* label, LabelLook look) {
  label->setTextFormat(Qt::PlainText);
  // The label owns the helper, so no pointer is kept. Call this once per label: a second helper
  // would stay beside the first, and both would set the font and colour.
  new LabelTheme(label, std::move(look));
  return label;
}

namespace {

QColor inkOf(const AppTheme& theme, Ink ink) {
  switch (ink) {
    case Ink::standard: return theme.palette.textPrimary;
    case Ink::secondary: return theme.palette.textSecondary;
    case Ink::tertiary: return theme.palette.textTertiary;
    case Ink::error: return theme.palette.error;
    case Ink::accent: return theme.palette.accent;
  }
  // Reached only by a value that is none of the enumerators; it falls back to the standard ink.
  return theme.palette.textPrimary;
}

}  // namespace

LabelLook textLook(widgets::AppTextKind kind, std::optional<Ink> ink) {
  // Captures by value because the look is kept and called again long after textLook() has
  // returned.
  return [kind, ink](const AppTheme& theme) {
    const AppTextStyle style = AppTextStyle::resolve(theme, kind, std::nullopt, std::nullopt, std::nullopt);
    return std::make_pair(style.font(theme), ink ? inkOf(theme, *ink) : style.color);
  };
}

LabelLook iconLook(int pixelSize, Ink ink) {
  return [pixelSize, ink](const AppTheme& theme) { return std::make_pair(widgets::iconFont(pixelSize), inkOf(theme, ink)); };
}

QLabel* label(const QString& text, LabelLook look, QWidget* parent) {
  return themedLabel(new QLabel(text, parent), std::move(look));
}

// ---- AccountDialog ----

QSize AccountDialog::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  const int w = std::max(hint.width(), minimumWidth());
  // A wrapped label gets taller as its line gets narrower, so the height is worked out for the
  // final width; the plain hint serves a layout whose height does not depend on width.
  const int h = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : hint.height();
  return {w, h};
}

AccountDialog::AccountDialog(const QString& title, int width, QWidget* parent)
    : QWidget(parent), header_(new DialogHeader(title, this)) {
  setAccessibleName(title);
  setFixedWidth(width);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kDialogPadding, kDialogPadding - 4, kDialogPadding, kDialogPadding);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addSpacing(16);
  // Nested in the column, so that widgets added through body() land below the header and become
  // children of the dialog.
  body_ = new QVBoxLayout();
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  column->addLayout(body_);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(32);
  shadow->setOffset(0, 6);
  shadow->setColor(QColor(0, 0, 0, 51));  // black at 20 %
  // The dialog takes ownership of the effect.
  setGraphicsEffect(shadow);
  connect(header_, &DialogHeader::closeRequested, this, &AccountDialog::dismiss);
}

void AccountDialog::closeWith(bool result) {
  if (closed_) return;
  // Set before the signal, so a slot that closes the dialog again while finished is being
  // delivered runs into the check above and no second result goes out.
  closed_ = true;
  emit finished(result);
}

// Sends an empty optional, which callers can tell apart from a false given to closeWith().
void AccountDialog::dismiss() {
  if (closed_) return;
  closed_ = true;
  emit finished(std::nullopt);
}

void AccountDialog::paintEvent(QPaintEvent*) {
  const AppTheme& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme.palette.hairline, 1));
  p.setBrush(theme.palette.surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kDialogRadius, kDialogRadius);
}

// ---- opening ----

QFuture<std::optional<bool>> openDialog(QWidget* context, AccountDialog* dialog, OpenOptions options) {
  auto* overlay = new widgets::ModalOverlay(context, dialog);
  overlay->setObjectName(QStringLiteral("AccountDialogOverlay"));
  overlay->setScrimColor(kBarrier);
  overlay->setClosesOnOutsideClick(options.closesOnOutsideClick);
  // The overlay going away (a click outside, the window closing) ends the dialog too.
  QObject::connect(overlay, &widgets::ModalOverlay::closed, dialog, &AccountDialog::dismiss);
  // Escape does what the dialog's cancel does, or, where it has none, its close glyph.
  QPointer<AccountDialog> target(dialog);
  overlay->setEscapeAction([target] {
    // The action can outlive the dialog, so it holds a QPointer and does nothing once the dialog
    // is deleted.
    if (!target) return;
    for (ActionBar* bar : target->findChildren<ActionBar*>()) {
      // A dialog may hold several bars with only one on show; the first visible one decides.
      // isVisibleTo() asks about visibility within the dialog and not on the screen.
      if (!bar->isVisibleTo(target)) continue;
      // Clicking the button runs whatever the dialog connected to it. If it is disabled, Escape
      // does nothing, because the return below also skips dismiss().
      if (bar->cancelButton()->isEnabled()) bar->cancelButton()->click();
      return;
    }
    target->dismiss();
  });
  auto future = widgets::finishWith<bool>(overlay, dialog, &AccountDialog::finished);
  dialog->setFocus();
  return future;
}

widgets::ModalOverlay* overlayOf(QWidget* dialog) {
  // Gives null for a null dialog and for one whose direct parent is not an overlay.
  return dialog ? qobject_cast<widgets::ModalOverlay*>(dialog->parentWidget()) : nullptr;
}

void showToast(QWidget* context, const QString& message) { widgets::showCenterToast(context, message); }

}  // namespace app::account_form
