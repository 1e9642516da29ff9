/*
 * Turns the portal's answers into an optional dark flag. The watch and the first read both end in
 * take(), so they share one state and one change test.
 */
#include "app/platform/desktop/color_scheme.h"

#include <QVariant>

#include "app/platform/desktop/portal_settings.h"

namespace app::platform {

std::optional<bool> parsePortalColorScheme(const QVariant& answer) {
  const QVariant v = portalValue(answer);
  // The portal sends an unsigned 32-bit number; a signed one is taken as well.
  const QMetaType type = v.metaType();
  if (type != QMetaType::fromType<uint>() && type != QMetaType::fromType<int>()) return std::nullopt;
  switch (v.toLongLong()) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
  }
}

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      setting_(new PortalSetting(QString::fromLatin1(kAppearanceNamespace), QString::fromLatin1(kColorSchemeKey),
                                 std::move(bus), this)) {
  // The watch is set up before the read, so a switch made while the read is pending is not missed.
  setting_->watch([this](const QVariant& answer) { take(parsePortalColorScheme(answer)); });
  setting_->read([this](const QVariant& answer) {
    // Set before take(), so a slot on `changed` already finds answered() true.
    answered_ = true;
    take(parsePortalColorScheme(answer));
    emit firstAnswered();
  });
}

DesktopColorScheme::~DesktopColorScheme() = default;

void DesktopColorScheme::take(std::optional<bool> dark) {
  if (dark == dark_) return;
  dark_ = dark;
  emit changed();
}

}  // namespace app::platform
