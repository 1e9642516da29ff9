#pragma once
// The two small enumerations whose integer codes are stored in task rows: how a
// task repeats and how urgent it is. Each value has its stored code and its label;
// fromCode maps a stored number back and never fails.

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

class Priority {
 public:
  enum Value : int { none = 0, low = 1, medium = 2, high = 3, urgent = 4 };

  constexpr Priority(Value v = none) : v_(v) {}
  constexpr operator Value() const { return v_; }

  constexpr int code() const { return v_; }
  // "无", "低", "中", "高", "紧急"
  QString label() const;
  // "⚪", "🔵", "🟡", "🟠", "🔴"
  QString icon() const;

  // The value whose code equals the stored number; `none` when none does.
  static Priority fromCode(int code);
  static constexpr std::array<Value, 5> values() { return {none, low, medium, high, urgent}; }

 private:
  Value v_;
};

}  // namespace app::alarm
