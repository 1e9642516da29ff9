#pragma once
// JSON as the API client carries it: nlohmann::ordered_json keeps member order and the
// integer/real distinction the server contract relies on (e.g. "ok": true vs 1).

#include <QString>
#include <optional>

#include "common/json.h"

namespace app::api {

using vorlenta::json::Json;

inline Json toJson(const QString& s) { return Json(s.toStdString()); }
inline QString qstr(const std::string& s) { return QString::fromStdString(s); }

// A JSON number cut to its integer part (saturating), nullopt for anything else.
std::optional<qint64> jsonTruncatedInt(const Json& v);

// The member `key` of an object, or nullptr when absent (or when `obj` is no object).
const Json* jsonMember(const Json& obj, const char* key);

}  // namespace app::api
