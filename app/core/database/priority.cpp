/*
 * Maps a priority to its Chinese label and icon, and turns a stored number back into a value, with
 * unmatched numbers such as 7 becoming none.
 */
#include "app/core/database/priority.h"

namespace app::db {

QString Priority::label() const {
  switch (v_) {
    case none: return QStringLiteral("无");
    case low: return QStringLiteral("低");
    case medium: return QStringLiteral("中");
    case high: return QStringLiteral("高");
    case urgent: return QStringLiteral("紧急");
  }
  // Reached only if v_ holds a number outside the enumerators, which fromCode does not produce.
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

}  // namespace app::db
