#pragma once
// How a task repeats, as its integer code is stored in task rows: each value has its
// stored code and its label; fromCode maps a stored number back and never fails. How
// urgent a row is (Priority) is shared by tasks, documents and phrases.

#include "app/core/database/priority.h"

#include <QString>

#include <array>

namespace app::alarm {

class RepeatType {
 public:
  enum Value : int { once = 0, daily = 1, weekly = 2, monthly = 3, yearly = 4, interval = 5 };

  constexpr RepeatType(Value v = once) : v_(v) {}
  constexpr operator Value() const { return v_; }

  constexpr int code() const { return v_; }
  // "单次", "每天", "每周", "每月", "每年", "间隔"
  QString label() const;

  // The value whose code equals the stored number; `once` when none does.
  static RepeatType fromCode(int code);
  static constexpr std::array<Value, 6> values() { return {once, daily, weekly, monthly, yearly, interval}; }

 private:
  Value v_;
};

using db::Priority;

}  // namespace app::alarm
