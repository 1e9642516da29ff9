/*
 * Maps a stored code to a repeat value by comparing it with each entry of values(), and gives each
 * value its Chinese label through an exhaustive switch.
 */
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

}  // namespace app::alarm
