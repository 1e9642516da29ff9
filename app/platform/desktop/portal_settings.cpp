/*
 * Asks the desktop portal for one setting over the bus and passes on later changes of it. A read
 * goes out as an asynchronous call whose reply ends in the caller's callback, while a watch keeps
 * its callback in changed_ for the signal slot. Both hand over the answer still wrapped; the parse
 * functions unwrap it through portalValue() and check its type.
 */
#include "app/platform/desktop/portal_settings.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace app::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

}  // namespace

QVariant portalValue(const QVariant& answer) {
  QVariant v = answer;
  // Up to four layers come off: a value wrapped twice takes two passes, while one wrapped five
  // times is still wrapped after the loop and counts as no answer.
  for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
    v = v.value<QDBusVariant>().variant();
  if (v.metaType() == QMetaType::fromType<QDBusVariant>()) return {};
  return v;
}

PortalSetting::PortalSetting(QString nameSpace, QString key, QDBusConnection bus, QObject* parent)
    : QObject(parent), nameSpace_(std::move(nameSpace)), key_(std::move(key)), bus_(std::move(bus)) {}

void PortalSetting::read(Answer done) { call(QStringLiteral("ReadOne"), std::move(done), true); }

void PortalSetting::call(const QString& method, Answer done, bool fallBack) {
  // With no bus the answer is given before call() returns, so a caller must have its state ready
  // before it reads.
  if (!bus_.isConnected()) return done(QVariant());
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message << nameSpace_ << key_;
  // The watcher is a child of this object, so destroying the setting while a call is pending drops
  // the answer.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, done = std::move(done), fallBack](QDBusPendingCallWatcher* w) mutable {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
              return done(reply.arguments().constFirst());
            // Portals older than ReadOne only know Read.
            if (fallBack && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
              return call(QStringLiteral("Read"), std::move(done), false);
            // Any other error, an empty reply, or a failed second try ends here; that try runs
            // with fallBack false, so there are at most two calls.
            done(QVariant());
          });
}

void PortalSetting::watch(Answer changed) {
  changed_ = std::move(changed);
  if (!bus_.isConnected()) return;
  // The slot's argument types are looked up by name: the bus variant's must be known
  // before any answer has made it so.
  qRegisterMetaType<QDBusVariant>();
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant))))
    qWarning("desktop portal: SettingChanged cannot be followed: %s", qPrintable(bus_.lastError().message()));
}

void PortalSetting::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
  // The signal is subscribed to for every key of the portal, so other settings are sorted out
  // here.
  if (nameSpace != nameSpace_ || key != key_ || !changed_) return;
  // Wrapped again so that a change has the same form as a read's answer.
  changed_(QVariant::fromValue(value));
}

std::optional<bool> parsePortalMotion(const QVariant& answer) {
  const QVariant v = portalValue(answer);
  // The type is checked first because toBool() would also convert numbers and strings.
  if (v.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
  return v.toBool();
}

PortalMotionSource::PortalMotionSource(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      setting_(new PortalSetting(QString::fromLatin1(kMotionNamespace), QString::fromLatin1(kMotionKey), std::move(bus),
                                 this)) {}

void PortalMotionSource::read(Answer done) {
  setting_->read([done = std::move(done)](const QVariant& answer) { done(parsePortalMotion(answer)); });
}

void PortalMotionSource::watch(Answer changed) {
  setting_->watch([changed = std::move(changed)](const QVariant& answer) {
    // The lambda around `changed` is itself not empty, so the test in onSettingChanged() passes
    // and an empty callback has to be caught here.
    if (changed) changed(parsePortalMotion(answer));
  });
}

}  // namespace app::platform
