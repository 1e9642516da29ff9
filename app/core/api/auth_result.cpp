/*
 * Turns the JSON of a login answer into an AuthResult. The two tokens are mandatory and stop the
 * reading with an exception, while the remaining members fall back to their defaults when absent.
 */
#include "app/core/api/auth_result.h"

#include "app/core/api/api_errors.h"

namespace app::api {

AuthResult AuthResult::fromJson(const Json& answer) {
  if (!answer.is_object()) throw ApiFormatError("login answer is not an object");
  const Json* access = jsonMember(answer, "access_token");
  const Json* refresh = jsonMember(answer, "refresh_token");
  // Checked before any field is filled, so a caller gets both tokens or an exception. An empty
  // string still passes as text.
  if (!access || !access->is_string()) throw ApiFormatError("login answer: access_token is not text");
  if (!refresh || !refresh->is_string()) throw ApiFormatError("login answer: refresh_token is not text");
  AuthResult r;
  r.accessToken = qstr(access->get<std::string>());
  r.refreshToken = qstr(refresh->get<std::string>());
  const Json* pending = jsonMember(answer, "pending_deletion");
  // Other types count as false instead of failing the login: 1 or "true" leaves the flag unset.
  r.pendingDeletion = pending && pending->is_boolean() && pending->get<bool>();
  const Json* init = jsonMember(answer, "initialized");
  r.initialized = init && init->is_boolean() && init->get<bool>();
  const Json* uid = jsonMember(answer, "user_id");
  if (uid && !uid->is_null()) {
    // A fraction is cut, so 41.9 gives 41. A value that yields no number throws, unlike an absent
    // or null one, which keeps 0.
    const auto v = jsonTruncatedInt(*uid);
    if (!v) throw ApiFormatError("login answer: user_id is not a number");
    r.userId = *v;
  }
  const Json* uuid = jsonMember(answer, "user_uuid");
  if (uuid && !uuid->is_null()) r.userUuid = qstr(vorlenta::json::textForm(*uuid));
  return r;
}

}  // namespace app::api
