#pragma once
// The desktop's "animations enabled" setting through the XDG desktop portal
// (org.freedesktop.portal.Settings on the session bus): the key "enable-animations"
// of the namespace "org.gnome.desktop.interface", read without blocking (ReadOne, or
// the older Read where ReadOne is unknown) and followed through SettingChanged.

#include "app/platform/desktop/animation_switch.h"

#include <QObject>
#include <QDBusVariant>
#include <QVariant>

namespace app::platform {

inline constexpr char kMotionNamespace[] = "org.gnome.desktop.interface";
inline constexpr char kMotionKey[] = "enable-animations";

// The setting in a portal answer: a boolean, possibly wrapped in bus variants (Read
// wraps the value twice, ReadOne and SettingChanged once). Anything else is no answer.
std::optional<bool> parsePortalMotion(const QVariant& answer);

class PortalMotionSource : public QObject, public DesktopMotionSource {
  Q_OBJECT
 public:
  explicit PortalMotionSource(QObject* parent = nullptr);
  void read(Answer done) override;
  void watch(Answer changed) override;

 private slots:
  void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void call(const QString& method, Answer done, bool fallBack);

  Answer changed_;
};

}  // namespace app::platform
