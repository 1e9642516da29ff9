/*
 * Lets the user pick a colour by hue, saturation and value or by typing a hex number, and hands
 * the result to a callback. One ColorPickState holds the pending colour; the area, the slider and
 * the swatch keep no copy and read it from the dialog when they paint. Pointer input goes through
 * MoreColorsDialog::setHsv, which updates the state, rewrites the hex field and repaints, while
 * typing goes through typeHex and leaves the field as typed. The buttons and a press outside the
 * box end in close, which delivers the result and disposes of the dialog.
 */
#include "app/modules/screenshot/ui/more_colors_dialog.h"

#include "app/modules/screenshot/options/option_controls.h"
#include "app/modules/screenshot/options/option_values.h"
#include "app/widgets/controls/saturation_value_field.h"
#include "app/widgets/theme/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app::screenshot {

ColorPickState::ColorPickState(QRgb start) : pending(start), startAlpha_(qAlpha(start)) {
  const QColor c = QColor::fromRgba(start);
  // Qt reports hue -1 for a grey, which would become -360 here; the lower bound starts a grey at
  // hue 0.
  hue = std::max(0.0, double(c.hsvHueF()) * 360);
  saturation = c.hsvSaturationF();
  value = c.valueF();
  hexText = colorToHex(start);
}

void ColorPickState::setHsv(double h, double s, double v) {
  // The three components are kept as given, not read back from the colour: black or grey has no
  // hue of its own, so reading back would make the slider's thumb jump.
  hue = std::clamp(h, 0.0, 360.0);
  saturation = std::clamp(s, 0.0, 1.0);
  value = std::clamp(v, 0.0, 1.0);
  // Hue 360 stays in `hue`, so the thumb can rest at the right end, but the colour is built from
  // just under a full turn.
  QColor c = QColor::fromHsvF(float(std::min(hue, 359.999) / 360), float(saturation), float(value));
  c.setAlpha(startAlpha_);
  pending = c.rgba();
  hexText = colorToHex(pending);
}

bool ColorPickState::typeHex(const QString& text) {
  hexText = text;
  const auto color = hexToColor(text);
  // `pending` keeps the last valid colour here, so confirming with a half-typed number returns
  // that colour.
  if (!color) return false;
  pending = *color;
  const QColor c = QColor::fromRgba(*color);
  if (c.hsvHueF() >= 0) hue = c.hsvHueF() * 360;  // a grey keeps the hue it had
  saturation = c.hsvSaturationF();
  value = c.valueF();
  return true;
}

namespace {

// The saturation-value square of the current hue.
class SvArea : public QWidget {
 public:
  SvArea(MoreColorsDialog* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
    setFixedSize(280, 140);
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const ColorPickState& s = dialog_->state();
    widgets::paintSaturationValueField(p, rect(), QColor::fromHsvF(float(std::min(s.hue, 359.999) / 360), 1, 1),
                                       s.saturation, s.value, true);
  }
  void mousePressEvent(QMouseEvent* e) override { pick(e->position()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) pick(e->position());
  }

 private:
  // Saturation grows to the right and value grows upwards: (140, 35) in the 280 × 140 area gives
  // saturation 0.5 and value 0.75. A drag that leaves the area gives numbers outside 0..1, which
  // ColorPickState::setHsv clamps.
  void pick(const QPointF& at) {
    const ColorPickState& s = dialog_->state();
    dialog_->setHsv(s.hue, at.x() / width(), 1 - at.y() / height());
  }
  MoreColorsDialog* dialog_;
};

// The hue slider: all hues across its width and a round thumb.
class HueSlider : public QWidget {
 public:
  HueSlider(MoreColorsDialog* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = height() / 2.0;
    // The track is inset by half the height, so the round thumb fits inside the widget at hue 0
    // and at hue 360.
    const QRectF track(r, r - 6, width() - 2 * r, 12);
    QLinearGradient g(track.topLeft(), track.topRight());
    // Seven stops 60 degrees apart; the last one wraps from 360 to 0, so both ends are the same
    // red.
    for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(track, 6, 6);
    const ColorPickState& s = dialog_->state();
    const QPointF thumb(track.left() + s.hue / 360 * track.width(), r);
    p.setBrush(QColor::fromHsvF(float(std::min(s.hue, 359.999) / 360), 1, 1));
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(thumb, r - 3, r - 3);
  }
  void mousePressEvent(QMouseEvent* e) override { pick(e->position()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) pick(e->position());
  }

 private:
  void pick(const QPointF& at) {
    const double r = height() / 2.0;
    // The inverse of the thumb's placement in paintEvent. At 224 px wide the track is 200 px long
    // from x = 12, so a press at x = 62 gives 0.25, a hue of 90. The lower bound of 1 keeps the
    // divisor positive in a very narrow widget.
    const double f = std::clamp((at.x() - r) / std::max(1.0, width() - 2 * r), 0.0, 1.0);
    const ColorPickState& s = dialog_->state();
    dialog_->setHsv(f * 360, s.saturation, s.value);
  }
  MoreColorsDialog* dialog_;
};

// The pending colour in a 22 px circle.
class PendingSwatch : public QWidget {
 public:
  PendingSwatch(const MoreColorsDialog* dialog, bool dark, QWidget* parent)
      : QWidget(parent), dialog_(dialog), dark_(dark) {
    setFixedSize(22, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(OptionColors::line(dark_), 1));
    p.setBrush(QColor::fromRgba(dialog_->state().pending));
    // The half-pixel inset keeps the 1 px outline inside the widget, where it would otherwise be
    // cut off at the edges.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  const MoreColorsDialog* dialog_;
  bool dark_;
};

}  // namespace

// The page owns the dialog as its child, and close schedules its deletion, so the returned pointer
// must not be used once the dialog has closed.
MoreColorsDialog* MoreColorsDialog::open(QWidget* page, QRgb start, bool dark,
                                         std::function<void(std::optional<QRgb>)> done) {
  auto* d = new MoreColorsDialog(page, start, dark, std::move(done));
  // The page's size is taken once, here; resizeEvent centres the box from it.
  d->setGeometry(page->rect());
  d->raise();
  d->show();
  d->hex_->setFocus();
  return d;
}

MoreColorsDialog::MoreColorsDialog(QWidget* page, QRgb start, bool dark, std::function<void(std::optional<QRgb>)> done)
    : QWidget(page), state_(start), dark_(dark), done_(std::move(done)) {
  box_ = new QWidget(this);
  box_->setObjectName(QStringLiteral("moreColorsBox"));
  box_->setAttribute(Qt::WA_StyledBackground, true);
  // The selector names the box, so its background and rounded corners do not spread to the labels
  // and fields inside it.
  box_->setStyleSheet(QStringLiteral("#moreColorsBox { background: %1; border-radius: 12px; }")
                          .arg(widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light).surface.name().toUpper()));
  auto* column = new QVBoxLayout(box_);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("更多颜色"), box_);
  QFont tf = title->font();
  tf.setPixelSize(18);
  tf.setWeight(QFont::DemiBold);
  title->setFont(tf);
  title->setStyleSheet(dark ? QStringLiteral("color: #F2F2F3;") : QStringLiteral("color: #1F1F1F;"));
  column->addWidget(title);
  column->addSpacing(14);
  area_ = new SvArea(this, box_);
  column->addWidget(area_);
  auto* hueRow = new QHBoxLayout;
  hueRow->setContentsMargins(8, 4, 8, 4);
  hueRow->setSpacing(8);
  swatch_ = new PendingSwatch(this, dark, box_);
  hueRow->addWidget(swatch_);
  slider_ = new HueSlider(this, box_);
  hueRow->addWidget(slider_, 1);
  column->addLayout(hueRow);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 8);
  buttons->setSpacing(0);
  const QColor accent = widgets::ThemeColors::light().accent;  // the same in both themes
  hex_ = new QLineEdit(state_.hexText, box_);
  hex_->setFixedWidth(88);
  hex_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #ABABAB; border-radius: 4px; padding: 3px 6px;"
                                     " background: transparent; color: %1; }"
                                     "QLineEdit:focus { border-color: %2; }")
                          .arg(dark ? QStringLiteral("#F2F2F3") : QStringLiteral("#1F1F1F"), accent.name(QColor::HexRgb).toUpper()));
  // textEdited fires for the user's typing but not for setText. So the text written by setHsv does
  // not come back through typeHex, which would replace the colour's alpha and recompute the hue
  // from rounded values.
  QObject::connect(hex_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (state_.typeHex(text)) refresh();
  });
  buttons->addWidget(hex_);
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("取消"), box_);
  cancel_->setMinimumHeight(32);
  cancel_->setCursor(Qt::PointingHandCursor);
  cancel_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                        " padding: 0 12px; } QPushButton:hover { background: rgba(%2,%3,%4,20); }")
                             .arg(accent.name(QColor::HexRgb).toUpper())
                             .arg(accent.red())
                             .arg(accent.green())
                             .arg(accent.blue()));
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { close(std::nullopt); });
  buttons->addWidget(cancel_);
  buttons->addSpacing(4);
  ok_ = new QPushButton(QStringLiteral("确定"), box_);
  ok_->setMinimumHeight(32);
  ok_->setCursor(Qt::PointingHandCursor);
  ok_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 16px; background: %1; color: white;"
                                    " padding: 0 16px; } QPushButton:hover { background: #3462D4; }")
                         .arg(accent.name(QColor::HexRgb).toUpper()));
  QObject::connect(ok_, &QPushButton::clicked, this, [this] { close(state_.pending); });
  buttons->addWidget(ok_);
  column->addSpacing(8);
  column->addLayout(buttons);
  // The box has no layout around it to size it, so it takes its size here, before resizeEvent
  // needs that size for centring.
  box_->adjustSize();
}

// Each picker passes back unchanged the components it does not control, so dragging the slider
// leaves the mark in the area where it was, and the other way round.
void MoreColorsDialog::setHsv(double hue, double saturation, double value) {
  state_.setHsv(hue, saturation, value);
  hex_->setText(state_.hexText);
  refresh();
}

void MoreColorsDialog::refresh() {
  area_->update();
  slider_->update();
  swatch_->update();
}

void MoreColorsDialog::close(std::optional<QRgb> result) {
  // The callback is moved out and the member emptied first, so a second close before the deletion,
  // even one made from inside the callback, reports nothing.
  auto done = std::move(done_);
  done_ = nullptr;
  hide();
  // Deletion waits for the event loop because close runs inside mouse handlers of this widget and
  // click signals of its buttons.
  deleteLater();
  if (done) done(result);
}

void MoreColorsDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void MoreColorsDialog::mousePressEvent(QMouseEvent* event) {
  // Accepting keeps the press from reaching the page beneath. Presses in the box that no child
  // takes arrive here as well, and the geometry test stops them from closing the dialog.
  event->accept();
  if (!box_->geometry().contains(event->position().toPoint())) close(std::nullopt);
}

void MoreColorsDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}

}  // namespace app::screenshot
