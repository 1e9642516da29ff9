#pragma once
// A change of theme shown as a cross-fade: the window's look before the change is laid
// over it as a picture that fades out over 200 ms while the new colours show through,
// so every colour moves from its old to its new value together. With the desktop's
// animations switched off, or while the window is not on screen, the change is instant.
// A change during a fade starts from what shows at that moment.

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

#include "app/widgets/theme/theme_colors.h"

class QWidget;

namespace app::platform {
class AnimationSwitch;
}

namespace app::widgets {

class ThemeFadeOverlay;

class ThemeFade : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 200;

  // Fades `root` and everything below it. `animations` (null: always on) must outlive
  // the fade.
  explicit ThemeFade(QWidget* root, const platform::AnimationSwitch* animations = nullptr);
  ~ThemeFade() override;

  // Follows this switch from now on (null: always on).
  void setAnimations(const platform::AnimationSwitch* animations);

  // Runs `apply`, which restyles the tree, as one change.
  void change(const std::function<void()>& apply);
  // setThemeBrightness(root, brightness) as one change.
  void setBrightness(Brightness brightness);

  // Ends a fade in progress: the new look at once.
  void finish();

  bool fading() const;
  // The fade's clock, from 0 to kDurationMs; its value is the old picture's opacity.
  QVariantAnimation& clock() { return clock_; }
  // The old picture over the window while fading; null otherwise.
  QWidget* overlay() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool animates() const;

  QPointer<QWidget> root_;
  const platform::AnimationSwitch* animations_ = nullptr;
  QMetaObject::Connection followed_;
  QPointer<ThemeFadeOverlay> overlay_;
  QVariantAnimation clock_;
};

}  // namespace app::widgets
