#pragma once
// AuthResult: what a successful login answer carries.

#include <QString>

#include "app/core/api/api_json.h"

namespace app::api {

struct AuthResult {
  QString accessToken;
  QString refreshToken;
  bool pendingDeletion = false;  // only the JSON value true counts
  bool initialized = false;      // likewise
  qint64 userId = 0;             // cut to its integer part; 0 when absent or null
  QString userUuid;              // "" when absent or null

  // Reads a login answer. Throws ApiFormatError when the answer is not an object or a
  // token is not text.
  static AuthResult fromJson(const Json& answer);
};

}  // namespace app::api
