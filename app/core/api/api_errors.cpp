/*
 * Reads numbers and members out of server JSON without throwing on an unexpected type, and builds
 * the texts of ApiException. The JSON helpers report a mismatch as nullopt or nullptr, leaving the
 * decision to the caller.
 */
#include "app/core/api/api_errors.h"

#include <cmath>
#include <limits>

namespace app::api {

std::optional<qint64> jsonTruncatedInt(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<qint64>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Above the signed range the cast would turn negative, so the value is held at the maximum.
    return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : static_cast<qint64>(u);
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    if (std::isnan(d)) return std::nullopt;
    // 9.2e18 lies just below 2^63 (about 9.223e18), so the cast further down cannot overflow. -2.7
    // becomes -2.
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
  }
  return std::nullopt;
}

// The pointer is valid only while `obj` lives unchanged.
const Json* jsonMember(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

ApiException ApiException::noAnswer(bool timedOut) {
  ApiException e(0, QStringLiteral("连接服务器失败"));
  e.timedOut = timedOut;
  return e;
}

QString ApiException::toString() const {
  QString s = QStringLiteral("ApiException(%1): %2").arg(status).arg(error);
  if (code) s += QStringLiteral(" [%1]").arg(*code);
  return s;
}

// The text is kept in `what_` so that the pointer outlives the call; the next what() rebuilds it.
const char* ApiException::what() const noexcept {
  try {
    what_ = toString().toStdString();
  } catch (...) {
    return "ApiException";
  }
  return what_.c_str();
}

}  // namespace app::api
