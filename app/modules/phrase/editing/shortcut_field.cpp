/*
 * Records a key combination pressed by the user and draws it in a box with a clear mark. A left
 * click runs startCapture(); from then on eventFilter() passes key presses to handleKey(), which
 * lets parseShortcutKey judge them and hands an accepted one to applyShortcut(). Two values are
 * kept apart: shortcut_ is what the owner last gave through setShortcut(), text_ is what is drawn.
 * A capture changes text_ alone and tells the owner by signal. exitCapture() is the one place that
 * clears capturing_ and resumes the hotkeys, so a new way to end a capture must go through it.
 */
#include "app/modules/phrase/editing/shortcut_field.h"

#include "app/core/foundation/debug_log.h"
#include "app/modules/phrase/editing/phrase_edit_texts.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/platform/keyboard/key_event_levels.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

namespace app::phrase::editing {

namespace {

constexpr int kHeight = 30;
// Side of the square clear mark; clearRect(), the room kept free of text and the icon's font size
// in paintEvent() share it.
constexpr int kClearSize = 14;

// No shortcut gives an empty text, for which paintEvent() draws the hint.
QString displayOf(const std::optional<QString>& shortcut) {
  return shortcut ? shortcutDisplayLabel(*shortcut) : QString();
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Used for the log: a key that QKeySequence has no name for is shown by the text it typed.
QString keyLabel(const QKeyEvent& e) {
  const QString name = QKeySequence(e.key()).toString();
  return name.isEmpty() ? e.text() : name;
}

}  // namespace

ShortcutKeyEvent shortcutKeyEventOf(const QKeyEvent& event) {
  ShortcutKeyEvent e;
  // Whatever is not a release counts as a press here, so handleKey() returns for a shortcut
  // override before it calls this function.
  if (event.type() == QEvent::KeyRelease) e.type = ShortcutKeyEvent::Type::up;
  else e.type = event.isAutoRepeat() ? ShortcutKeyEvent::Type::repeat : ShortcutKeyEvent::Type::down;
  e.key = event.key();
  e.modifiers = event.modifiers();
  e.text = event.text();
  // Qt reports a key with the modifiers applied: Shift+1 on a US layout arrives as Key_Exclam. The
  // two levels add what the same key gives without and with Shift.
  const hotkey::KeyLevels levels = platform::keyLevelsOf(event);
  e.unshiftedKeysym = levels.unshifted;
  e.shiftedKeysym = levels.shifted;
  return e;
}

ShortcutField::ShortcutField(GlobalHotkeyGuard* hotkeyGuard, QWidget* parent)
    : QWidget(parent), hotkeyGuard_(hotkeyGuard) {
  setObjectName(QStringLiteral("shortcutField"));
  setAccessibleName(texts::shortcutHint());
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  // The filter stays installed for the field's whole life and passes events on until capturing_ is
  // set, so starting or ending a capture need not touch it.
  qApp->installEventFilter(this);
}

ShortcutField::~ShortcutField() {
  qApp->removeEventFilter(this);
  // A capture still running when the field goes (the dialog closed by a click on
  // 确定 or 取消 while capturing) gives the hotkeys back.
  exitCapture(false);
}

void ShortcutField::setShortcut(const std::optional<QString>& shortcut) {
  // An empty string counts as no shortcut, so passing one when none is set is no change and
  // returns below.
  const std::optional<QString> next = (shortcut && shortcut->isEmpty()) ? std::nullopt : shortcut;
  if (next == shortcut_) return;
  shortcut_ = next;
  // During a capture the drawn combination stays, but shortcut_ already holds the new value, and
  // that is what Escape brings back.
  if (!capturing_) setText(displayOf(shortcut_));
  update();
}

void ShortcutField::setText(const QString& text) {
  text_ = text;
  update();
}

void ShortcutField::startCapture() {
  dlog(QStringLiteral("[SHORTCUT] start capture, shortcut=") + shortcut_.value_or(QStringLiteral("null")));
  if (hotkeyGuard_) hotkeyGuard_->suspend();
  capturing_ = true;
  setFocus(Qt::MouseFocusReason);
  update();
}

void ShortcutField::exitCapture(bool restoreText) {
  // Endings can follow one another, such as the clear button and then the loss of the focus. This
  // check keeps the second from resuming the hotkeys again and from bringing back the text just
  // cleared.
  if (!capturing_) return;
  if (hotkeyGuard_) hotkeyGuard_->resume();
  capturing_ = false;
  if (restoreText) setText(displayOf(shortcut_));
  update();
}

void ShortcutField::clearShortcut() {
  exitCapture(false);
  // shortcut_ keeps its old value here; it changes only through setShortcut(), which is left to
  // the owner.
  setText(QString());
  emit cleared();
}

void ShortcutField::applyShortcut(const ShortcutCaptureResult& result) {
  if (!capturing_) {
    dlog(QStringLiteral("[SHORTCUT] apply rejected mounted=true capturing=false"));
    return;
  }
  // Checked before setText() and captured(), so a refused combination leaves the previous text in
  // place.
  if (refused_ && refused_().contains(result.canonical)) {
    dlog(QStringLiteral("[SHORTCUT] refused canonical=") + result.canonical);
    emit refused(result.canonical);
    return;
  }
  dlog(QStringLiteral("[SHORTCUT] captured canonical=") + result.canonical + QStringLiteral(" isNew=") +
       boolText(result.isNew));
  setText(shortcutDisplayLabel(result.canonical));
  emit captured(result);
}

bool ShortcutField::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application sees the same key press first for the window object and then for
  // the focused widget. Acting on widgets alone keeps one press from being handled twice.
  if (capturing_ && watched->isWidgetType()) {
    if (event->type() == QEvent::KeyPress) return handleKey(static_cast<QKeyEvent*>(event), false);
    if (event->type() == QEvent::ShortcutOverride) return handleKey(static_cast<QKeyEvent*>(event), true);
  }
  return QWidget::eventFilter(watched, event);
}

bool ShortcutField::handleKey(QKeyEvent* key, bool shortcutOverride) {
  // A shortcut override comes before the key press: taking it keeps the window's own
  // shortcuts from firing; the key press that follows is handled below.
  key->accept();
  if (shortcutOverride) return true;
  const ShortcutKeyEvent e = shortcutKeyEventOf(*key);
  const QString type = e.type == ShortcutKeyEvent::Type::repeat ? QStringLiteral("KeyRepeatEvent")
                                                                 : QStringLiteral("KeyDownEvent");
  dlog(QStringLiteral("[SHORTCUT] key=") + keyLabel(*key) + QStringLiteral(" type=") + type +
       QStringLiteral(" capturing=") + boolText(capturing_) + QStringLiteral(" querying=false"));
  // Tested before the parser and by the key alone, so Escape with modifiers ends the capture too.
  if (e.key == Qt::Key_Escape) {
    exitCapture(true);
    return true;
  }
  const ShortcutKeyParse parse = parseShortcutKey(e, livePhrases_ ? livePhrases_() : std::vector<db::Phrase>{});
  // When the parser sets neither cancel nor a result, the capture simply goes on; the key is
  // consumed all the same.
  if (parse.cancel) exitCapture(true);
  else if (parse.result) applyShortcut(*parse.result);
  return true;
}

void ShortcutField::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  exitCapture(true);
}

QRect ShortcutField::clearRect() const {
  if (text_.isEmpty()) return {};
  // In a field 160 wide and 30 high the mark starts at x = 160 - 8 - 14 = 138 and y = (30 - 14) /
  // 2 = 8.
  return QRect(width() - 8 - kClearSize, (height() - kClearSize) / 2, kClearSize, kClearSize);
}

void ShortcutField::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QRect clear = clearRect();
  // The clickable area is 4 pixels larger on every side than the mark. The emptiness test must
  // come first: an empty rectangle grown by 4 would cover the field's top left corner.
  if (!clear.isEmpty() && clear.adjusted(-4, -4, 4, 4).contains(event->position().toPoint())) {
    clearShortcut();
    return;
  }
  startCapture();
}

QSize ShortcutField::sizeHint() const { return {160, kHeight}; }
QSize ShortcutField::minimumSizeHint() const { return {80, kHeight}; }

void ShortcutField::paintEvent(QPaintEvent*) {
  const auto& theme = widgets::themeOf(this);
  const bool dark = widgets::isDark(theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset puts the 1 pixel border on pixel centres, so it is drawn sharp and inside
  // the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(hasFocus() ? theme.palette.accent : theme.palette.hairline, 1));
  if (capturing_) p.setBrush(widgets::ThemeTints::of(dark).accentActive);
  else p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box, 6, 6);
  // With text, 10 + 14 + 4 = 28 pixels stay free on the right; the clear mark starts 22 pixels
  // from the edge, which leaves a gap of 6.
  const int right = text_.isEmpty() ? 10 : 10 + kClearSize + 4;
  const QRect textRect = rect().adjusted(10, 0, -right, 0);
  const QColor strong = theme.palette.textSecondary;
  const QColor muted = theme.palette.textTertiary;
  // Set before the metrics are read, since elidedText() must measure in the font that is drawn.
  p.setFont(widgets::AppTextStyle::caption(theme).font(theme));
  if (text_.isEmpty()) {
    p.setPen(muted);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(texts::shortcutHint(), Qt::ElideRight, textRect.width()));
  } else {
    p.setPen(shortcut_ || capturing_ ? strong : muted);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
    p.setFont(widgets::iconFont(kClearSize));
    p.setPen(muted);
    p.drawText(clearRect(), Qt::AlignCenter, widgets::iconText(widgets::icons::close));
  }
}

}  // namespace app::phrase::editing
