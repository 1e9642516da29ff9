/*
 * Lets the user type a picture size or pick a percentage, and hands the result on as a fraction of
 * the available width. Typing in one field goes through syncOther, which rewrites the other;
 * commitCurrent later reads the width field, while a preset works out its fraction without the
 * fields. Both routes report through onCommit_. Enter and a successful preset end in finish(),
 * whose closed_ flag turns later calls of commitCurrent into no-ops, so a commit has to come
 * before finish().
 */
#include "app/widgets/editor/media/image_size_menu.h"

#include "app/widgets/theme/theme_colors.h"
#include "app/widgets/theme/theme_tints.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleValidator>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/editor/media/image_toolbar_logic.h"

namespace app::widgets::editor {

using namespace app::editor;

namespace {

constexpr int kMenuWidth = 292;

QColor cardColor(bool dark) { return ThemeColors::of(dark ? Brightness::dark : Brightness::light).surface; }

// A preset of the band: the number and "%".
class PresetButton : public QAbstractButton {
 public:
  PresetButton(int percent, bool dark, QWidget* parent) : QAbstractButton(parent), dark_(dark) {
    setText(QString::number(percent) + QLatin1Char('%'));
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
  }
  // The padding is 12 at the left and right and 6 above and below, since paintEvent centres the
  // text.
  QSize sizeHint() const override {
    return QSize(fontMetrics().horizontalAdvance(text()) + 24, fontMetrics().height() + 12);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(ThemeTints::of(dark_).menuLabel);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  bool dark_;
};

QLineEdit* sizeField(bool dark, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setFixedSize(88, 30);
  f->setAlignment(Qt::AlignCenter);
  // A hint to input methods, not a check: other text can still be typed, which is why the sync and
  // the commit work with optional values.
  f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  QFont font = f->font();
  font.setPixelSize(13);
  f->setFont(font);
  const ThemeTints& tints = ThemeTints::of(dark);
  const QString text = cssColor(tints.fieldText);
  const QString fill = cssColor(tints.fieldFill);
  const QString line = cssColor(tints.fieldLine);
  // The three-string arg() fills %1 to %3 in one pass and leaves %4 for the second call.
  f->setStyleSheet(QStringLiteral("QLineEdit{color:%1;background:%2;border:1px solid %3;border-radius:5px;"
                                  "padding:0 8px;}QLineEdit:focus{border:1.4px solid %4;}")
                       .arg(text, fill, line, ThemeColors::light().accent.name().toUpper()));
  return f;
}

QLabel* fieldLabel(const QString& text, bool dark, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(13);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, ThemeTints::of(dark).menuLabel);
  l->setPalette(pal);
  return l;
}

}  // namespace

ImageSizeMenu::ImageSizeMenu(QSizeF display, std::optional<QSizeF> natural, double availableWidth, bool dark,
                             std::function<void(double)> onCommit, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent),
      display_(display),
      natural_(natural),
      available_(availableWidth),
      dark_(dark),
      onCommit_(std::move(onCommit)),
      onClose_(std::move(onClose)) {
  setFixedWidth(kMenuWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 10);
  column->setSpacing(10);
  auto* fields = new QHBoxLayout;
  fields->setSpacing(0);
  width_ = sizeField(dark, this);
  height_ = sizeField(dark, this);
  fields->addWidget(fieldLabel(QStringLiteral("宽"), dark, this));
  fields->addSpacing(6);
  fields->addWidget(width_);
  fields->addSpacing(14);
  fields->addWidget(fieldLabel(QStringLiteral("高"), dark, this));
  fields->addSpacing(6);
  fields->addWidget(height_);
  fields->addStretch();
  column->addLayout(fields);

  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("presetBand"));
  band->setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the band's background off its child widgets.
  band->setStyleSheet(QStringLiteral("#presetBand{background:%1;border-radius:6px;}")
                          .arg(cssColor(ThemeTints::of(dark).bandFill)));
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(6, 4, 6, 4);
  row->setSpacing(0);
  const int percents[] = {25, 50, 75, 100};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      auto* line = new QFrame(band);
      line->setFixedSize(1, 14);
      line->setStyleSheet(QStringLiteral("background:%1;")
                              .arg(cssColor(ThemeTints::of(dark).bandDivider)));
      row->addWidget(line, 0, Qt::AlignVCenter);
    }
    presets_[i] = new PresetButton(percents[i], dark, band);
    // The percentage is captured by value because the array ends with the constructor.
    connect(presets_[i], &QAbstractButton::clicked, this, [this, p = percents[i]] { applyPercent(p); });
    row->addWidget(presets_[i], 1);
  }
  column->addWidget(band);

  // setText does not emit textEdited, so filling the fields here starts no sync.
  width_->setText(QString::number(std::lround(display.width())));
  height_->setText(QString::number(std::lround(display.height())));
  connect(width_, &QLineEdit::textEdited, this, [this] { syncOther(true); });
  connect(height_, &QLineEdit::textEdited, this, [this] { syncOther(false); });
  for (QLineEdit* f : {width_, height_}) {
    connect(f, &QLineEdit::returnPressed, this, [this] {
      // The commit comes first: finish() sets closed_, after which commitCurrent returns at once.
      commitCurrent();
      finish();
    });
    f->installEventFilter(this);
  }
}

// Text that yields no value, such as one still being typed, leaves the other field as it was. An
// equal text is not set again, and syncing_ stops a nested call while the other field is written.
void ImageSizeMenu::syncOther(bool widthChanged) {
  if (syncing_) return;
  QLineEdit* changed = widthChanged ? width_ : height_;
  QLineEdit* other = widthChanged ? height_ : width_;
  const std::optional<int> value =
      sizeMenuOtherField(changed->text(), widthChanged, sizeMenuAspect(natural_, display_));
  if (!value) return;
  const QString text = QString::number(*value);
  if (other->text() == text) return;
  syncing_ = true;
  other->setText(text);
  syncing_ = false;
}

// closed_ is set before the callback because closing moves the focus, and the deferred check in
// eventFilter would otherwise commit once more. The callback comes last, so no member is touched
// after it.
void ImageSizeMenu::finish() {
  closed_ = true;
  if (onClose_) onClose_();
}

void ImageSizeMenu::commitCurrent() {
  if (closed_) return;
  if (const std::optional<double> f = sizeMenuCommitFraction(width_->text(), available_); f && onCommit_) {
    onCommit_(*f);
  }
}

// Without a fraction the menu stays open and nothing is committed. The stored display width is
// used, so half-typed text in the fields has no influence.
void ImageSizeMenu::applyPercent(int percent) {
  const std::optional<double> f = sizeMenuPresetFraction(percent, natural_, display_.width(), available_);
  if (!f) return;
  if (onCommit_) onCommit_(*f);
  finish();
}

// Watches the fields without consuming their events. A null focus widget, as when the application
// loses the focus, also counts as having left both fields; the timer is bound to this menu and
// dies with it.
bool ImageSizeMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == width_ || watched == height_)) {
    // Decided once the focus has landed: moving between the two fields commits nothing.
    QTimer::singleShot(0, this, [this] {
      QWidget* focus = QApplication::focusWidget();
      if (focus != width_ && focus != height_) commitCurrent();
    });
  }
  return QFrame::eventFilter(watched, event);
}

void ImageSizeMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ThemeTints::of(dark_).menuFrame, 1));
  p.setBrush(cardColor(dark_));
  // The half pixel inset puts the 1 wide pen on whole pixels inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace app::widgets::editor
