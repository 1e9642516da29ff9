/*
 * Crossfades a theme change by laying a picture of the old look over the already changed window
 * and lowering its opacity from 1 to 0. change() takes the picture, applies the change and starts
 * clock_, which drives the overlay's opacity; finish() removes the overlay, whether the clock ran
 * out or something cut the fade short. Where animation is off or root_ has nothing to show, the
 * change is applied directly.
 */
#include "app/widgets/controls/theme_fade.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "app/platform/desktop/animation_switch.h"
#include "app/widgets/controls/theme_scope.h"

namespace app::widgets {

// The old look, drawn at the fade's opacity; it takes no input, so the window stays usable.
class ThemeFadeOverlay : public QWidget {
 public:
  ThemeFadeOverlay(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setObjectName(QStringLiteral("themeFadeOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

  void setPicture(QPixmap picture) {
    picture_ = std::move(picture);
    update();
  }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, picture_);
  }

 private:
  QPixmap picture_;
  qreal opacity_ = 1;
};

ThemeFade::ThemeFade(QWidget* root, const platform::AnimationSwitch* animations) : QObject(root), root_(root) {
  clock_.setDuration(kDurationMs);
  clock_.setStartValue(1.0);
  clock_.setEndValue(0.0);
  connect(&clock_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (overlay_) overlay_->setOpacity(value.toReal());
  });
  connect(&clock_, &QVariantAnimation::finished, this, &ThemeFade::finish);
  setAnimations(animations);
  if (root_) root_->installEventFilter(this);
}

void ThemeFade::setAnimations(const platform::AnimationSwitch* animations) {
  // Drops the earlier switch's signal first, so that only the current one can end a fade.
  disconnect(followed_);
  animations_ = animations;
  if (!animations_) return;
  // Switched off in the middle of a fade: the new look at once.
  followed_ = connect(animations_, &platform::AnimationSwitch::changed, this, [this](bool on) {
    if (!on) finish();
  });
  // The new switch may already be off, in which case no changed signal would come to end a running
  // fade.
  if (!animations_->animations()) finish();
}

ThemeFade::~ThemeFade() {
  // The overlay is a child of root_, not of this object, so it has to be deleted here when the
  // fade goes first.
  clock_.stop();
  delete overlay_.data();
}

bool ThemeFade::fading() const { return overlay_ && clock_.state() == QAbstractAnimation::Running; }

QWidget* ThemeFade::overlay() const { return overlay_.data(); }

// Having no switch counts as animations on; a hidden or empty window has no old look worth a
// picture.
bool ThemeFade::animates() const {
  return (!animations_ || animations_->animations()) && root_ && root_->isVisible() && !root_->size().isEmpty();
}

void ThemeFade::change(const std::function<void()>& apply) {
  if (!animates()) {
    // Removes a leftover overlay first, or the old picture would go on covering the new look.
    finish();
    apply();
    return;
  }
  // The picture holds what shows now, a fade in progress included.
  QPixmap before = root_->grab();
  // Must follow the grab, which would otherwise picture the new look.
  apply();
  // Stopping midway emits no finished(), so the overlay survives to be reused, and start() below
  // runs the full duration again.
  clock_.stop();
  if (overlay_) {
    overlay_->setPicture(std::move(before));
  } else {
    overlay_ = new ThemeFadeOverlay(std::move(before), root_);
  }
  overlay_->setOpacity(1);
  overlay_->setGeometry(root_->rect());
  // Brings the overlay above its siblings, including widgets that apply() may have added.
  overlay_->raise();
  overlay_->show();
  clock_.start();
}

void ThemeFade::setBrightness(Brightness brightness) {
  change([this, brightness] { setThemeBrightness(root_, brightness); });
}

void ThemeFade::finish() {
  if (clock_.state() != QAbstractAnimation::Stopped) clock_.stop();
  if (!overlay_) return;
  ThemeFadeOverlay* overlay = overlay_;
  // Cleared before the widget goes, so fading() is false at once and a repeated finish() returns
  // early.
  overlay_ = nullptr;
  overlay->hide();
  // Deletion waits for the event loop, since finish() can run inside a signal or an event filter.
  overlay->deleteLater();
}

bool ThemeFade::eventFilter(QObject* watched, QEvent* event) {
  // The old picture no longer fits a window of another size, nor one that is hidden.
  if (watched == root_ && (event->type() == QEvent::Resize || event->type() == QEvent::Hide)) finish();
  return false;
}

}  // namespace app::widgets
