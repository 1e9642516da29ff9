#pragma once
// The desktop's settings through the XDG desktop portal (org.freedesktop.portal.Settings
// on the session bus): one key of one namespace, read without blocking (ReadOne, or the
// older Read where ReadOne is unknown) and followed through SettingChanged. What the
// app follows of the desktop reads its key through a PortalSetting: the "animations
// enabled" switch ("enable-animations" of "org.gnome.desktop.interface") and the
// preferred colour scheme ("color-scheme" of "org.freedesktop.appearance").

#include "app/platform/desktop/animation_switch.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <functional>

namespace app::platform {

inline constexpr char kMotionNamespace[] = "org.gnome.desktop.interface";
inline constexpr char kMotionKey[] = "enable-animations";
inline constexpr char kAppearanceNamespace[] = "org.freedesktop.appearance";
inline constexpr char kColorSchemeKey[] = "color-scheme";

// The value in a portal answer, unwrapped from its bus variants (Read wraps the value
// twice, ReadOne and SettingChanged once); a little more is allowed, never an endless
// unwrap: an answer still wrapped after that, or no answer, is an invalid QVariant.
QVariant portalValue(const QVariant& answer);

// One key of the portal's settings on `bus` (the session bus in the app).
class PortalSetting : public QObject {
  Q_OBJECT
 public:
  // The answer as the bus gave it (see portalValue); an invalid QVariant when the
  // portal is not there or has no such key.
  using Answer = std::function<void(const QVariant& answer)>;

  PortalSetting(QString nameSpace, QString key, QDBusConnection bus = QDBusConnection::sessionBus(),
                QObject* parent = nullptr);
  // Reads the key once; `done` is called exactly once, on the GUI thread.
  void read(Answer done);
  // Calls `changed` whenever the portal reports a new value of the key.
  void watch(Answer changed);

 private slots:
  void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void call(const QString& method, Answer done, bool fallBack);

  QString nameSpace_;
  QString key_;
  QDBusConnection bus_;
  Answer changed_;
};

// The setting in a portal answer: a boolean, possibly wrapped in bus variants. Anything
// else is no answer.
std::optional<bool> parsePortalMotion(const QVariant& answer);

class PortalMotionSource : public QObject, public DesktopMotionSource {
  Q_OBJECT
 public:
  explicit PortalMotionSource(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  void read(Answer done) override;
  void watch(Answer changed) override;

 private:
  PortalSetting* setting_;
};

}  // namespace app::platform
