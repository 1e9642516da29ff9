#pragma once
// How urgent a task, a document or a phrase is, as its integer code is stored in their
// rows: each value has its stored code, its label and its icon; fromCode maps a stored
// number back and never fails.

#include <QString>

#include <array>

namespace app::db {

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

}  // namespace app::db
