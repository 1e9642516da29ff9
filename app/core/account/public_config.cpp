/*
 * Reads the server's configuration JSON into typed fields and keeps the last values that could be
 * read. The cached text and the network answer both go through apply(), which unwraps the object,
 * reads its members with the lenient readers and signals the change at the end. refresh() writes
 * the cache only after apply() accepted the answer, and stores it whole, wrapper included, so
 * loadCache() can later hand the same shape back to apply().
 */
#include "app/core/account/public_config.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/api/api_client.h"
#include "app/core/foundation/prefs_keys.h"
#include "common/futures.h"
#include "common/json.h"

namespace app::account {

using namespace vorlenta::futures;
using api::Json;

namespace lenient {

namespace {

// A JSON number's integer part, saturated to the qint64 range.
qint64 integerPart(const Json& v) {
  if (v.is_number_integer()) {
    // Checked before the signed read, because an unsigned value beyond the signed range, such as
    // 9223372036854775808, would otherwise come out negative.
    if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
      return std::numeric_limits<qint64>::max();
    return v.get<qint64>();
  }
  const double d = std::trunc(v.get<double>());
  // Converting a double outside the qint64 range is undefined, so the limits sit a little inside
  // it: 9.3e18 gives the maximum, while -2.7 was already cut to -2 and converts normally.
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return qint64(d);
}

std::optional<qint64> parseDecimal(const QString& text) {
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

QString asStr(const Json* v, const QString& fallback) {
  if (!v || v->is_null()) return fallback;
  return QString::fromStdString(vorlenta::json::textForm(*v));
}

std::optional<bool> asBool(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  // A float is compared directly, since cutting it first would turn 0.5 into 0 and so into false.
  if (v->is_number()) return v->is_number_float() ? v->get<double>() != 0 : integerPart(*v) != 0;
  if (v->is_string()) {
    const QString t = QString::fromStdString(v->get<std::string>()).trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true")) return true;
    if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

// Numbers and texts differ for fractions: 12.5 gives 12, but the text "12.5" is no decimal integer
// and gives none. A boolean gives none too.
std::optional<qint64> asInt(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return integerPart(*v);
  if (v->is_string()) return parseDecimal(QString::fromStdString(v->get<std::string>()));
  return std::nullopt;
}

int parseRollout(const Json* v) {
  // Clamps while still 64 bits wide, so that a huge value cannot wrap when it is narrowed to int.
  auto clamp = [](qint64 n) { return int(std::clamp<qint64>(n, 0, 100)); };
  if (v && v->is_number()) return clamp(integerPart(*v));
  // An absent or null value becomes an empty text here, which does not parse and so means 100. The
  // text "150" also ends at 100, "-5" at 0.
  const auto n = parseDecimal(asStr(v));
  return n ? clamp(*n) : 100;
}

}  // namespace lenient

using namespace lenient;

Json Announcement::toJson() const {
  return Json{{"sort", sort},
              {"content", content.toStdString()},
              {"color", color.toStdString()},
              {"link", link.toStdString()},
              {"duration_seconds", durationSeconds}};
}

std::optional<Announcement> Announcement::fromJson(const Json& obj) {
  Announcement a;
  a.content = asStr(api::jsonMember(obj, "content"));
  if (a.content.isEmpty()) return std::nullopt;
  // The defaults stand in for values that are absent or unreadable; a readable 0 or negative
  // number is kept as it is.
  a.sort = asInt(api::jsonMember(obj, "sort")).value_or(0);
  a.color = asStr(api::jsonMember(obj, "color"), QStringLiteral("default"));
  a.link = asStr(api::jsonMember(obj, "link"));
  a.durationSeconds = asInt(api::jsonMember(obj, "duration_seconds")).value_or(5);
  return a;
}

Json UpdateInfo::toJson() const {
  return Json{{"version", version.toStdString()}, {"url", url.toStdString()},
              {"force", force},                   {"sha256", sha256.toStdString()},
              {"rollout", rollout},               {"changelog", changelog.toStdString()}};
}

// An object without a version still gives a value, with an empty version; hasUpdateInfo() is what
// tells the two apart.
std::optional<UpdateInfo> UpdateInfo::fromJson(const Json* obj) {
  if (!obj || obj->is_null()) return std::nullopt;
  UpdateInfo u;
  u.version = asStr(api::jsonMember(*obj, "version"));
  u.url = asStr(api::jsonMember(*obj, "url"));
  u.force = asBool(api::jsonMember(*obj, "force")).value_or(false);
  // Lower case makes a later comparison of hex digests independent of the server's letter case.
  u.sha256 = asStr(api::jsonMember(*obj, "sha256")).trimmed().toLower();
  u.rollout = parseRollout(api::jsonMember(*obj, "rollout"));
  u.changelog = asStr(api::jsonMember(*obj, "changelog")).trimmed();
  return u;
}

PublicConfig::PublicConfig(api::PreferenceStore& prefs, api::ApiClient* client, QObject* parent)
    : QObject(parent), prefs_(prefs), client_(client) {}

PublicConfig::~PublicConfig() = default;

api::ApiClient* PublicConfig::client() const { return client_; }

bool PublicConfig::apply(const Json& config) {
  const Json* data = api::jsonMember(config, "data");
  const Json& c = data && data->is_object() ? *data : config;

  // A missing, unreadable, zero or negative period leaves the value held so far, which may come
  // from an earlier apply rather than the default.
  if (const auto n = asInt(api::jsonMember(c, "stats_interval_seconds")); n && *n > 0) statsIntervalSeconds_ = *n;
  if (const auto n = asInt(api::jsonMember(c, "reconcile_every_n")); n && *n > 0) reconcileEveryN_ = *n;

  // A member that is null counts as absent.
  auto present = [&c](const char* key) {
    const Json* v = api::jsonMember(c, key);
    return v && !v->is_null() ? v : nullptr;
  };
  const Json* list = present("announcements");
  if (list && !list->is_array()) return false;
  // Collected in a local list, so the current announcements stay untouched until the new ones are
  // read and sorted.
  std::vector<Announcement> announcements;
  if (list) {
    for (const Json& e : *list) {
      if (!e.is_object()) continue;
      if (auto a = Announcement::fromJson(e)) announcements.push_back(std::move(*a));
    }
  }
  // The stable sort keeps announcements with equal sort values in the order the server listed
  // them.
  std::stable_sort(announcements.begin(), announcements.end(),
                   [](const Announcement& a, const Announcement& b) { return a.sort < b.sort; });
  announcements_ = std::move(announcements);

  const Json* update = present("update");
  if (update && !update->is_object()) return false;
  update_ = UpdateInfo::fromJson(update);

  emit changed();
  return true;
}

void PublicConfig::loadCache() {
  const auto text = prefs_.getString(QString::fromLatin1(prefs_keys::kPublicConfig));
  if (!text) return;
  const auto parsed = vorlenta::json::parse(text->toStdString());
  if (!parsed || !parsed->is_object()) return;
  apply(*parsed);
}

QFuture<void> PublicConfig::refresh() {
  api::ApiClient* c = client();
  if (!c) return QtFuture::makeReadyFuture();
  auto p = makePromise<void>();
  // The answer may arrive after this object is gone; the callback then skips the apply and the
  // cache but still completes the promise.
  QPointer<PublicConfig> self(this);
  whenDone(c->publicConfig(), [self, p](QFuture<Json> done) {
    try {
      // A failed request is rethrown here and lands in the catch below, before any field or the
      // cache is touched.
      const Json config = takeResult(done);
      if (self && self->apply(config))
        (void)self->prefs_.setString(QString::fromLatin1(prefs_keys::kPublicConfig),
                                     QString::fromStdString(vorlenta::json::dump(config)));
    } catch (...) {
      // Network, server or shape: the last known values stay.
    }
    resolve(p);
  });
  return p->future();
}

}  // namespace app::account
