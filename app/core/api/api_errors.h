#pragma once
// The failures of server calls.
//
//   ApiException       the server answered with status >= 400, or (status 0) no answer
//                      arrived for a JSON call ("连接服务器失败").
//   ApiFormatError     an answer below 400 that is not JSON, or not of the expected shape.
//   ApiTransportError  a raw transfer (chunk upload, ranged download) broke off: no
//                      connection, connection lost, time limit, or the local file failed.
//   ApiStateError      the call could not be made at all (e.g. no device fingerprint).
//
// None of their texts carries a header, a body, a password or a token.

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/api/api_json.h"

namespace app::api {

class ApiException : public std::exception {
 public:
  ApiException() = default;
  ApiException(int status, QString error) : status(status), error(std::move(error)) {}

  // {0, "连接服务器失败"}: the answer never arrived; `timedOut` when the call's time
  // limit ended it.
  static ApiException noAnswer(bool timedOut = false);

  int status = 0;
  bool timedOut = false;  // no answer within the call's time limit (status 0)
  QString error = QStringLiteral("request failed");
  std::optional<QString> code;
  std::optional<Json> devices;  // a JSON list when set
  std::optional<qint64> deviceLimit;
  std::optional<qint64> retryAfter;

  // "ApiException(<status>): <error>" followed by " [<code>]" when a code is set.
  QString toString() const;
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

class ApiFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ApiTransportError : public std::runtime_error {
 public:
  enum class Kind { network, timeout, localFile };
  ApiTransportError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  bool timedOut() const { return kind_ == Kind::timeout; }

 private:
  Kind kind_;
};

class ApiStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace app::api
