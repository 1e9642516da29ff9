#include "app/platform/desktop/portal_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace app::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

}  // namespace

std::optional<bool> parsePortalMotion(const QVariant& answer) {
  QVariant v = answer;
  // A bus variant inside a bus variant is as deep as the portal goes; a little more
  // is allowed, never an endless unwrap.
  for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
    v = v.value<QDBusVariant>().variant();
  if (v.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
  return v.toBool();
}

PortalMotionSource::PortalMotionSource(QObject* parent) : QObject(parent) {}

void PortalMotionSource::read(Answer done) { call(QStringLiteral("ReadOne"), std::move(done), true); }

void PortalMotionSource::call(const QString& method, Answer done, bool fallBack) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return done(std::nullopt);
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message << QString::fromLatin1(kMotionNamespace) << QString::fromLatin1(kMotionKey);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, done = std::move(done), fallBack](QDBusPendingCallWatcher* w) mutable {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
              return done(parsePortalMotion(reply.arguments().constFirst()));
            // Portals older than ReadOne only know Read.
            if (fallBack && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
              return call(QStringLiteral("Read"), std::move(done), false);
            done(std::nullopt);
          });
}

void PortalMotionSource::watch(Answer changed) {
  changed_ = std::move(changed);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void PortalMotionSource::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
  if (nameSpace != QLatin1String(kMotionNamespace) || key != QLatin1String(kMotionKey) || !changed_) return;
  changed_(parsePortalMotion(QVariant::fromValue(value)));
}

}  // namespace app::platform
