/*
 * Reads one update entry from JSON, writes it back, and decides whether it may be offered.
 * fromJson reads each member leniently, so a missing or oddly typed one falls back to a default
 * instead of failing the whole entry. refusal then tests the result with isHttpsUrl and
 * isSha256Hex.
 */
#include "app/core/update/update_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace app::update {

namespace {

using vorlenta::json::Json;

QString asStr(const Json* v) {
  if (!v || v->is_null()) return QString();
  return QString::fromStdString(vorlenta::json::textForm(*v));
}

// Nullopt means unreadable and leaves the fallback to the caller. Blank text counts as false, the
// number 0.5 as true, and the text "yes" as unreadable.
std::optional<bool> asBool(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  if (v->is_string()) {
    const QString t = QString::fromStdString(v->get<std::string>()).trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true")) return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t.isEmpty()) return false;
  }
  return std::nullopt;
}

int clampRollout(double d) { return static_cast<int>(std::clamp(std::trunc(d), 0.0, 100.0)); }

// A JSON number is cut and clamped: 45.9 gives 45, 250 gives 100. Text has to parse as a whole
// integer, so "30" gives 30 but "45.9" gives 100.
int parseRollout(const Json* v) {
  if (v && v->is_number()) return clampRollout(v->get<double>());
  bool ok = false;
  const qlonglong n = asStr(v).trimmed().toLongLong(&ok);
  if (!ok) return 100;
  return static_cast<int>(std::clamp<qlonglong>(n, 0, 100));
}

// The pointer refers into `o` and must not outlive it.
const Json* member(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

}  // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  UpdateInfo u;
  u.version = asStr(member(value, "version"));
  u.url = asStr(member(value, "url"));
  u.force = asBool(member(value, "force")).value_or(false);
  u.sha256 = asStr(member(value, "sha256")).trimmed().toLower();
  u.rollout = parseRollout(member(value, "rollout"));
  u.changelog = asStr(member(value, "changelog")).trimmed();
  return u;
}

Json UpdateInfo::toJson() const {
  Json o = Json::object();
  o["version"] = version.toStdString();
  o["url"] = url.toStdString();
  o["force"] = force;
  o["sha256"] = sha256.toStdString();
  o["rollout"] = rollout;
  o["changelog"] = changelog.toStdString();
  return o;
}

QString UpdateInfo::refusal() const {
  // The url is stored as served, so it is trimmed for this check. It is tested first, so its
  // reason wins when both fail.
  if (!isHttpsUrl(url.trimmed())) return QStringLiteral("下载地址不是 https");
  if (!isSha256Hex(sha256)) return QStringLiteral("未声明有效的 sha256");
  return QString();
}

bool isSha256Hex(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  return re.match(text).hasMatch();
}

bool isHttpsUrl(const QString& text) {
  const QUrl u(text, QUrl::StrictMode);
  return u.isValid() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !u.host().isEmpty();
}

}  // namespace app::update
