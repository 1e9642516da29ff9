#include "app/modules/alarm/models/repeat_type.h"

namespace app::alarm {

QString RepeatType::label() const {
  switch (v_) {
    case once: return QStringLiteral("单次");
    case daily: return QStringLiteral("每天");
    case weekly: return QStringLiteral("每周");
    case monthly: return QStringLiteral("每月");
    case yearly: return QStringLiteral("每年");
    case interval: return QStringLiteral("间隔");
  }
  return QString();
}

RepeatType RepeatType::fromCode(int code) {
  for (Value v : values()) {
    if (v == code) return v;
  }
  return once;
}

QString Priority::label() const {
  switch (v_) {
    case none: return QStringLiteral("无");
    case low: return QStringLiteral("低");
    case medium: return QStringLiteral("中");
    case high: return QStringLiteral("高");
    case urgent: return QStringLiteral("紧急");
  }
  return QString();
}

QString Priority::icon() const {
  switch (v_) {
    case none: return QStringLiteral("⚪");
    case low: return QStringLiteral("🔵");
    case medium: return QStringLiteral("🟡");
    case high: return QStringLiteral("🟠");
    case urgent: return QStringLiteral("🔴");
  }
  return QString();
}

Priority Priority::fromCode(int code) {
  for (Value v : values()) {
    if (v == code) return v;
  }
  return none;
}

}  // namespace app::alarm
