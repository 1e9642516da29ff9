/*
 * Builds the settings page of the screenshot hotkey and the dialog that records a new combination.
 * The page keeps its own copy of the switch state and the combination: load() fills it at the end
 * of construction, and later changes go into that copy first and then to capture_, if there is
 * one. A click on the shortcut row or its chip opens the dialog, whose key filter emits done once;
 * the answer returns through a future to the continuation in changeShortcut().
 */
#include "app/modules/screenshot/settings/screenshot_page.h"

#include "app/platform/keyboard/key_event_levels.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::screenshot {
namespace {

using widgets::AppTextStyle;
using widgets::themeOf;

constexpr int kCardRadius = 10;
constexpr int kRowHeight = 68;
constexpr int kDialogContentWidth = 320;

using StyleOf = AppTextStyle (*)(const widgets::AppTheme&);

// A label in a text style of the theme, styled again before it is first shown (the
// page may be built before it joins the themed window) and when the theme changes.
class ThemedLabel : public QLabel {
 public:
  // style_ is set before the body runs, so apply() can already call it here.
  ThemedLabel(const QString& text, StyleOf style, QWidget* parent) : QLabel(text, parent), style_(style) { apply(); }

 protected:
  // Restyles before QLabel handles the event. Setting the font and palette raises FontChange and
  // PaletteChange, neither of which is tested here, so apply() does not trigger itself again.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::Polish) apply();
    return QLabel::event(event);
  }

 private:
  // Asks style_ for a fresh text style each time. Holding the function instead of its result is
  // what lets the label follow a theme change.
  void apply() {
    const auto& theme = themeOf(this);
    const AppTextStyle style = style_(theme);
    setFont(style.font(theme));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, style.color);
    setPalette(pal);
  }
  StyleOf style_;
};

QLabel* textLabel(const QString& text, StyleOf style, QWidget* parent) { return new ThemedLabel(text, style, parent); }

// Plain functions with the StyleOf signature: AppTextStyle's own builders can take further
// arguments, such as a colour, and so can't all be passed as that pointer type.
AppTextStyle h1Style(const widgets::AppTheme& t) { return AppTextStyle::h1(t); }
AppTextStyle strongStyle(const widgets::AppTheme& t) { return AppTextStyle::bodyStrong(t); }
AppTextStyle bodyStyle(const widgets::AppTheme& t) { return AppTextStyle::body(t); }
AppTextStyle captionStyle(const widgets::AppTheme& t) { return AppTextStyle::caption(t); }
AppTextStyle hintLineStyle(const widgets::AppTheme& t) { return AppTextStyle::body(t, t.palette.textSecondary); }

// A rounded surface with a hairline border; rows inside it are split by a line.
class Card : public QWidget {
 public:
  explicit Card(QWidget* parent) : QWidget(parent) {}
  // The row is kept as a bare pointer and its geometry is read on every paint, so it must live as
  // long as the card and be a direct child of it.
  void addDividerBelow(QWidget* row) { dividersBelow_ << row; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.palette.hairline, 1));
    p.setBrush(theme.palette.surface);
    // The half-pixel inset centres the 1-wide pen inside the widget: at width 100 the outline runs
    // from 0.5 to 99.5 and the stroke covers 0 to 100, so no edge is cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (QWidget* row : dividersBelow_) {
      // QRect::bottom() is the last row of pixels inside the rectangle. A row at y 0 with height
      // 68 has bottom 67, so the line lands on 68, in the gap that the card layout's spacing of 1
      // leaves free.
      const int y = row->geometry().bottom() + 1;
      p.fillRect(QRect(16, y, width() - 32, 1), theme.palette.hairline);
    }
  }

 private:
  QList<QWidget*> dividersBelow_;
};

// One settings row: title over subtitle on the left, a control on the right.
QWidget* settingsRow(const QString& title, const QString& subtitle, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setFixedHeight(kRowHeight);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(16, 0, 16, 0);
  h->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addStretch(1);
  texts->addWidget(textLabel(title, strongStyle, row));
  texts->addWidget(textLabel(subtitle, captionStyle, row));
  texts->addStretch(1);
  h->addLayout(texts, 1);
  // The control arrives without a parent; from here on the row owns it.
  control->setParent(row);
  h->addWidget(control, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

// ---- HotkeySwitch ----

HotkeySwitch::HotkeySwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // A click on the switch must not move the keyboard focus.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(40, 22);
  setAccessibleName(QStringLiteral("全局截图快捷键"));
}

void HotkeySwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& theme = themeOf(this);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? theme.palette.accent : theme.switches.track(false, true));
  p.drawRoundedRect(QRectF(rect()), 11, 11);
  p.setBrush(theme.switches.thumb(isChecked(), true));
  // The 18-wide thumb keeps a margin of 2 on either side of the 40-wide track: it spans 20 to 38
  // when on and 2 to 20 when off.
  p.drawEllipse(QRectF(isChecked() ? width() - 20 : 2, 2, 18, 18));
}

// ---- ShortcutChip ----

ShortcutChip::ShortcutChip(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

// Keeps only the display form. The width depends on the text, so the layout has to be told through
// updateGeometry() as well as the chip being repainted.
void ShortcutChip::setShortcut(const QString& canonical) {
  text_ = formatShortcut(canonical);
  setAccessibleName(text_);
  updateGeometry();
  update();
}

QSize ShortcutChip::sizeHint() const {
  const auto& theme = themeOf(this);
  // Must be the same font as in paintEvent(), or the text would not fit the measured width. The
  // extra 24 gives 12 of padding on each side.
  const QFontMetrics fm(AppTextStyle::body(theme, {}, 500).font(theme));
  return {fm.horizontalAdvance(text_) + 24, 28};
}

void ShortcutChip::paintEvent(QPaintEvent*) {
  const auto& theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.palette.accent);
  p.drawRoundedRect(QRectF(rect()), 6, 6);
  p.setFont(AppTextStyle::body(theme, {}, 500).font(theme));
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- ScreenshotPage ----

ScreenshotPage::ScreenshotPage(ScreenshotCapture* capture, QWidget* parent) : QWidget(parent), capture_(capture) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the column follow the width of the viewport, so the cards stretch with the window.
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  auto* column = new QWidget;
  scroll->setWidget(column);
  column->setAutoFillBackground(false);  // the page paints the background
  auto* lay = new QVBoxLayout(column);
  lay->setContentsMargins(32, 28, 32, 28);
  lay->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(textLabel(QStringLiteral("截图"), h1Style, column), 0, Qt::AlignBaseline);
  header->addWidget(textLabel(QStringLiteral("快捷键一键框选截图，自动复制到剪贴板"), captionStyle, column), 0,
                    Qt::AlignBaseline);
  header->addStretch(1);
  lay->addLayout(header);

  auto* card = new Card(column);
  auto* cardLay = new QVBoxLayout(card);
  cardLay->setContentsMargins(0, 0, 0, 0);
  // This one-pixel gap is where the card paints its divider; with no spacing the next row would
  // start on the line.
  cardLay->setSpacing(1);
  switch_ = new HotkeySwitch;
  switch_->setChecked(enabled_);
  QWidget* switchRow =
      settingsRow(QStringLiteral("全局截图快捷键"), QStringLiteral("开启后，在任何应用中按快捷键即可截图"), switch_, card);
  chip_ = new ShortcutChip;
  shortcutRow_ = settingsRow(QStringLiteral("快捷键"), QStringLiteral("点击修改（Esc 取消）"), chip_, card);
  shortcutRow_->setCursor(Qt::PointingHandCursor);
  // Both the row and the chip are watched because a click on the chip is delivered to the chip
  // first. The labels don't take mouse events, so clicks on them reach the row.
  shortcutRow_->installEventFilter(this);
  chip_->installEventFilter(this);
  cardLay->addWidget(switchRow);
  cardLay->addWidget(shortcutRow_);
  card->addDividerBelow(switchRow);
  lay->addWidget(card);

  auto* hints = new Card(column);
  auto* hintLay = new QVBoxLayout(hints);
  hintLay->setContentsMargins(16, 14, 16, 16);
  hintLay->setSpacing(8);
  hintLay->addWidget(textLabel(QStringLiteral("使用说明"), strongStyle, hints));
  hintLay->addWidget(textLabel(QStringLiteral("1. 按下快捷键唤起截图"), hintLineStyle, hints));
  hintLay->addWidget(textLabel(QStringLiteral("2. Enter/双击选区/保存/复制 → 完成截图"), hintLineStyle, hints));
  hintLay->addWidget(textLabel(QStringLiteral("3. Esc/鼠标右键 → 取消截图"), hintLineStyle, hints));
  lay->addWidget(hints);
  lay->addStretch(1);

  // The switch exists and has its first state by now, and load() blocks its signals, so building
  // the page writes nothing back to the preferences.
  connect(switch_, &QAbstractButton::toggled, this, &ScreenshotPage::setEnabledFromSwitch);
  load();
}

// Without a capture_ the page falls back to on and the default combination.
void ScreenshotPage::load() {
  const bool on = capture_ ? capture_->isEnabled() : true;
  const QString shortcut = capture_ ? capture_->getShortcut() : QString::fromLatin1(kDefaultScreenshotShortcut);
  enabled_ = on;
  shortcut_ = shortcut;
  // If the stored state is off, setChecked() would emit toggled and setEnabledFromSwitch() would
  // store the value that has just been read.
  const QSignalBlocker block(switch_);
  switch_->setChecked(on);
  chip_->setShortcut(shortcut);
}

void ScreenshotPage::setEnabledFromSwitch(bool on) {
  enabled_ = on;
  if (capture_) capture_->setEnabled(on);
}

void ScreenshotPage::changeShortcut() {
  // One dialog at a time: a second click is dropped until the continuation below clears the flag,
  // which it does for a cancelled dialog too.
  if (dialogOpen_) return;
  dialogOpen_ = true;
  // The answer comes much later than this call, so the page is reached through a pointer that
  // turns null if it is destroyed in between.
  QPointer<ScreenshotPage> self(this);
  showShortcutCaptureDialog(this) | vorlenta::futures::then(this, [self](const std::optional<QString>& result) {
    if (!self) return;
    self->dialogOpen_ = false;
    // Cancelling gives no value. Picking the current combination again also stops here, so it is
    // neither stored nor registered a second time.
    if (!result || result->isEmpty() || *result == self->shortcut_) return;
    self->shortcut_ = *result;
    self->chip_->setShortcut(*result);
    if (self->capture_) self->capture_->setShortcut(*result);
  });
}

// Acts on the release and only while the pointer is still inside the watched widget, so a press
// can be taken back by dragging off. Returning true for the chip keeps the same release from going
// on to the row.
bool ScreenshotPage::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == shortcutRow_ || watched == chip_) && event->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    auto* w = static_cast<QWidget*>(watched);
    if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
      changeShortcut();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ScreenshotPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), themeOf(this).pageBackground);
}

// ---- ShortcutCaptureDialog ----

ShortcutCaptureDialog::ShortcutCaptureDialog(QWidget* parent) : widgets::DialogCard(parent) {
  // The parent is preferred as the source of the theme, since the card itself is only being built
  // at this point.
  const auto& theme = themeOf(parent ? parent : this);
  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* title = new widgets::ElidedLabel(QStringLiteral("设置截图快捷键"), h1.font(theme), h1.color, this);
  title->setFixedWidth(kDialogContentWidth);
  content_ = new QWidget(this);
  content_->setFixedWidth(kDialogContentWidth);
  content_->setFocusPolicy(Qt::StrongFocus);
  // Keys are read in eventFilter() from this widget alone, so it has to hold the focus while the
  // dialog is open.
  content_->installEventFilter(this);
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(0, 8, 0, 8);
  col->setSpacing(8);
  auto* prompt = textLabel(QStringLiteral("请按下新的快捷键组合（如 ⌘1 / Ctrl+1）"), bodyStyle, content_);
  prompt->setAlignment(Qt::AlignCenter);
  prompt->setWordWrap(true);
  auto* caption = textLabel(QStringLiteral("需包含修饰键；Esc 取消"), captionStyle, content_);
  caption->setAlignment(Qt::AlignCenter);
  col->addWidget(prompt);
  col->addWidget(caption);
  auto* cancel = new widgets::DialogButton(widgets::DialogButton::Kind::text, QStringLiteral("取消"), this);
  // Keeps the focus on content_; a button that took it would stop the recording of keys.
  cancel->setFocusPolicy(Qt::NoFocus);
  setParts(title, content_, {cancel});
  connect(cancel, &QPushButton::clicked, this, [this] {
    // finished_ is shared with the key filter, so done is emitted at most once however the dialog
    // ends.
    if (finished_) return;
    finished_ = true;
    emit done(std::nullopt);
  });
}

// Qt sends ShortcutOverride ahead of KeyPress. Accepting it claims the combination from the
// application's own shortcuts, so that it arrives as a normal key press; for Ctrl+1 the first
// event is only accepted and the second one emits "ctrl+1".
bool ShortcutCaptureDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const CaptureDialogKey r =
        captureDialogKey(key->key(), key->nativeVirtualKey(), key->modifiers(), key->isAutoRepeat(),
                         platform::keyLevelsOf(*key));
    // Keys the dialog has no use for, such as Tab or a lone modifier, keep their usual handling.
    if (!r.handled) return false;
    event->accept();
    if (event->type() == QEvent::ShortcutOverride || finished_) return true;
    // A handled key with neither outcome, such as a plain letter or a repeat, is swallowed and the
    // dialog stays open.
    if (r.cancel || r.result) {
      finished_ = true;
      emit done(r.cancel ? std::nullopt : r.result);
    }
    return true;
  }
  return widgets::DialogCard::eventFilter(watched, event);
}

QFuture<std::optional<QString>> showShortcutCaptureDialog(QWidget* context) {
  auto* dialog = new ShortcutCaptureDialog(context ? context->window() : nullptr);
  auto* overlay = new widgets::ModalOverlay(context, dialog);
  // The key target gets the focus only once the overlay has been built around the dialog.
  dialog->keyTarget()->setFocus();
  return widgets::finishWith<QString>(overlay, dialog, &ShortcutCaptureDialog::done);
}

}  // namespace app::screenshot
