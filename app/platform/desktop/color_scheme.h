#pragma once
// The desktop's preferred colour scheme, read from the settings portal at start and
// followed while the app runs: "color-scheme" of "org.freedesktop.appearance", 1 for
// dark and 2 for light. 0 (no preference), any other value, a portal without the key
// and no portal at all say nothing; the app then keeps to the desktop's palette.

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QVariant;

namespace app::platform {

class PortalSetting;

// Dark (true) or light (false) as a portal answer says; none for anything else.
std::optional<bool> parsePortalColorScheme(const QVariant& answer);

class DesktopColorScheme : public QObject {
  Q_OBJECT
 public:
  // Starts reading at once (the answer comes later, on the GUI thread).
  explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~DesktopColorScheme() override;

  // True for dark, false for light; none while the desktop has said nothing.
  std::optional<bool> dark() const { return dark_; }
  // The first read has been answered (with a scheme or without).
  bool answered() const { return answered_; }

 signals:
  void changed();
  // The first read was answered (after `changed` when the answer states a scheme).
  void firstAnswered();

 private:
  void take(std::optional<bool> dark);

  PortalSetting* setting_;
  std::optional<bool> dark_;
  bool answered_ = false;
};

}  // namespace app::platform
