#pragma once
// The app's animations switch: on unless the desktop asks for animations to be turned
// off. Every motion that follows the desktop's setting reads this one switch. The
// setting comes from a DesktopMotionSource (the desktop portal in the app; a fake in
// tests): its answer at start and each change it reports later. Where the desktop has
// no such setting, or answers nothing usable, animations stay on.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace app::platform {

// Where the desktop's "animations enabled" setting is read. Answers come on the GUI
// thread; none means the desktop has no usable answer.
class DesktopMotionSource {
 public:
  using Answer = std::function<void(std::optional<bool> enabled)>;
  virtual ~DesktopMotionSource() = default;
  // Reads the setting once; `done` is called exactly once.
  virtual void read(Answer done) = 0;
  // Calls `changed` whenever the desktop reports a new value.
  virtual void watch(Answer changed) = 0;
};

class AnimationSwitch : public QObject {
  Q_OBJECT
 public:
  // Follows `source` (may be null: always on); the switch owns it.
  explicit AnimationSwitch(std::unique_ptr<DesktopMotionSource> source, QObject* parent = nullptr);
  ~AnimationSwitch() override;

  bool animations() const { return on_; }

 signals:
  void changed(bool animations);

 private:
  void take(std::optional<bool> enabled);

  std::unique_ptr<DesktopMotionSource> source_;
  bool on_ = true;
};

}  // namespace app::platform
