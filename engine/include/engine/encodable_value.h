#pragma once
// Values carried by the standard message codec.
//
// Kinds: null, bool, int32, int64, double, UTF-8 string, byte list, int32 list,
// int64 list, float64 list, list of values and map of values to values.
// Int32 and int64 are distinct kinds, and a byte list is distinct from a list of
// numbers; the codec keeps both distinctions on the wire.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap>;

class EncodableValue {
 public:
  EncodableValue() = default;
  EncodableValue(std::monostate) {}                                     // NOLINT
  EncodableValue(bool v) : v_(v) {}                                     // NOLINT
  EncodableValue(int32_t v) : v_(v) {}                                  // NOLINT
  EncodableValue(int64_t v) : v_(v) {}                                  // NOLINT
  EncodableValue(double v) : v_(v) {}                                   // NOLINT
  EncodableValue(std::string v) : v_(std::move(v)) {}                   // NOLINT
  EncodableValue(const char* s) : v_(std::string(s)) {}                 // NOLINT  text, never a bool
  EncodableValue(std::vector<uint8_t> v) : v_(std::move(v)) {}          // NOLINT
  EncodableValue(std::vector<int32_t> v) : v_(std::move(v)) {}          // NOLINT
  EncodableValue(std::vector<int64_t> v) : v_(std::move(v)) {}          // NOLINT
  EncodableValue(std::vector<double> v) : v_(std::move(v)) {}           // NOLINT
  EncodableValue(EncodableList v) : v_(std::move(v)) {}                 // NOLINT
  EncodableValue(EncodableMap v) : v_(std::move(v)) {}                  // NOLINT

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  T* getIf() {
    return std::get_if<T>(&v_);
  }

  // The value as a 64-bit integer when it is an int32 or int64; otherwise `fallback`.
  int64_t longValue(int64_t fallback = 0) const;

  const EncodableVariant& variant() const { return v_; }
  size_t index() const { return v_.index(); }

  // Total order (kind first, then value) so values can be map keys; equality is
  // kind-exact (int32 1 != int64 1).
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }

 private:
  EncodableVariant v_;
};

// Short human-readable form for logs and test failures (not a wire format).
std::string debugString(const EncodableValue& v);

}  // namespace engine
