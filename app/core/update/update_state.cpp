/*
 * Compares dotted versions and keeps the update record in the preferences. load turns the stored
 * text into a record through fromJsonText, and save writes the whole record back as one value, so
 * a change means loading, altering a copy and saving it. The start-up clean-up joins both halves:
 * it compares the running version with the recorded one and, once that is reached, saves a reduced
 * record.
 */
#include "app/core/update/update_state.h"

#include <QStringList>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/core/api/token_backends.h"
#include "app/core/foundation/prefs_keys.h"
#include "app/core/update/update_console.h"
#include "common/futures.h"
#include "common/json.h"

namespace app::update {

namespace {

using vorlenta::json::Json;

// The leading digits of a version part without leading zeros ("" for none, "0"...).
QString leadingNumber(const QString& part) {
  // Digits after another character are ignored: "012-beta" gives "12". "0", "beta" and "" all give
  // "", which is why a zero part and a missing part compare equal.
  qsizetype end = 0;
  while (end < part.size() && part.at(end) >= QLatin1Char('0') && part.at(end) <= QLatin1Char('9')) ++end;
  qsizetype start = 0;
  while (start < end && part.at(start) == QLatin1Char('0')) ++start;
  return part.mid(start, end - start);
}

// Compares digit runs as text, so no length can overflow. Both must come from leadingNumber:
// without leading zeros the longer run is the larger number ("10" beats "9"), and for equal
// lengths text order is numeric order.
int compareNumbers(const QString& a, const QString& b) {
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  const int c = QString::compare(a, b);
  return c == 0 ? 0 : (c > 0 ? 1 : -1);
}

QString textField(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return QString();
  return QString::fromStdString(vorlenta::json::textForm(*it));
}

// A stored counter: a number cut to its integer part; absent or null gives 0.
int64_t counterField(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0;
  // is_number_integer() also holds for unsigned values, so those are excluded here and
  // range-checked below.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    const auto u = it->get<uint64_t>();
    // A value above the int64_t maximum is capped there, as a plain cast would turn it negative.
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  }
  if (it->is_number_float()) {
    const double d = std::trunc(it->get<double>());
    // The limits lie just inside the int64_t range (about 9.22e18), because casting a double
    // outside that range is undefined.
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  // fromJsonText catches this and drops the whole record, so a failCount stored as the text "3"
  // loads as the defaults.
  throw std::runtime_error("counter is not a number");
}

}  // namespace

// The first differing part decides: "1.10" is newer than "1.9" because 10 beats 9, and "1.2"
// equals "1.2.0".
int compareVersions(const QString& a, const QString& b) {
  const QStringList pa = a.trimmed().split(QLatin1Char('.'));
  const QStringList pb = b.trimmed().split(QLatin1Char('.'));
  const qsizetype n = std::max(pa.size(), pb.size());
  for (qsizetype i = 0; i < n; ++i) {
    const QString x = i < pa.size() ? leadingNumber(pa.at(i)) : QString();
    const QString y = i < pb.size() ? leadingNumber(pb.at(i)) : QString();
    const int c = compareNumbers(x, y);
    if (c != 0) return c;
  }
  return 0;
}

bool hasNewerVersion(const QString& candidate, const QString& current) {
  return compareVersions(candidate, current) > 0;
}

bool versionKnown(const QString& version) { return !version.isEmpty() && version != QLatin1String("0.0.0"); }

const UpdateState& UpdateState::defaults() {
  static const UpdateState d;
  return d;
}

// Presence decides, not content: an empty text or a 0 that is given does overwrite the field.
// cleared() relies on this to reset its three fields.
UpdateState UpdateState::copyWith(const Changes& c) const {
  UpdateState s = *this;
  if (c.latest) s.latest = *c.latest;
  if (c.lastFailedVersion) s.lastFailedVersion = *c.lastFailedVersion;
  if (c.pkgPath) s.pkgPath = *c.pkgPath;
  if (c.ready) s.ready = *c.ready;
  if (c.failCount) s.failCount = *c.failCount;
  if (c.skipCycles) s.skipCycles = *c.skipCycles;
  if (c.pkgSha256) s.pkgSha256 = *c.pkgSha256;
  return s;
}

UpdateState UpdateState::cleared() const {
  return copyWith({.lastFailedVersion = QString(), .failCount = 0, .skipCycles = 0});
}

QString UpdateState::toJsonText() const {
  Json o = Json::object();
  o["latest"] = latest.toStdString();
  o["lastFailedVersion"] = lastFailedVersion.toStdString();
  o["pkgPath"] = pkgPath.toStdString();
  o["ready"] = ready;
  o["failCount"] = failCount;
  o["skipCycles"] = skipCycles;
  o["pkgSha256"] = pkgSha256.toStdString();
  return QString::fromStdString(vorlenta::json::dump(o));
}

UpdateState UpdateState::fromJsonText(const QString& text) {
  if (text.isEmpty()) return defaults();
  const std::optional<Json> parsed = vorlenta::json::parse(text.toStdString());
  if (!parsed || !parsed->is_object()) return defaults();
  try {
    const Json& o = *parsed;
    // Filled as a local, so an exception halfway through returns the defaults and not a partly
    // read record.
    UpdateState s;
    s.latest = textField(o, "latest");
    s.lastFailedVersion = textField(o, "lastFailedVersion");
    s.pkgPath = textField(o, "pkgPath");
    const auto r = o.find("ready");
    // Stricter than the text fields: only a JSON true counts, so a stored "true" or 1 never marks
    // a package as ready.
    s.ready = r != o.end() && r->is_boolean() && r->get<bool>();
    s.failCount = counterField(o, "failCount");
    s.skipCycles = counterField(o, "skipCycles");
    s.pkgSha256 = textField(o, "pkgSha256");
    return s;
  } catch (...) {
    return defaults();
  }
}

UpdateState UpdateState::load(const api::PreferenceStore& prefs) {
  return fromJsonText(prefs.getString(QString::fromLatin1(prefs_keys::kUpdateState)).value_or(QString()));
}

// The future fails in two cases: when the store's own future fails, and when it answers false,
// which is turned into an exception so that both take the same reject path. The callback shares
// ownership of the promise, which therefore outlives this call.
QFuture<void> UpdateState::save(api::PreferenceStore& prefs) const {
  auto p = vorlenta::futures::makePromise<void>();
  vorlenta::futures::whenDone(prefs.setString(QString::fromLatin1(prefs_keys::kUpdateState), toJsonText()),
                              [p](QFuture<bool> done) {
                                try {
                                  if (!vorlenta::futures::takeResult(done))
                                    throw std::runtime_error("update state not saved");
                                  vorlenta::futures::resolve(p);
                                } catch (...) {
                                  vorlenta::futures::reject(p, std::current_exception());
                                }
                              });
  return p->future();
}

QFuture<void> markInstalled(api::PreferenceStore& prefs) {
  const UpdateState s = UpdateState::load(prefs);
  // Starts from the defaults and not from a copy, so the package path, digest, ready flag and
  // failure counters all drop out. A field added to UpdateState is dropped too unless it is
  // carried over here.
  UpdateState only;
  only.latest = s.latest;
  return only.save(prefs);
}

// Each early return is a completed future, since having nothing to clean up counts as success.
QFuture<void> markInstalledIfUpgraded(api::PreferenceStore& prefs, const QString& runningVersion) {
  if (!versionKnown(runningVersion)) return QtFuture::makeReadyFuture();
  const UpdateState s = UpdateState::load(prefs);
  if (!s.ready || s.latest.isEmpty()) return QtFuture::makeReadyFuture();
  // With 1.5.0 recorded as ready, running 1.4.9 keeps the record, while 1.5.0 or 1.6.0 clears it.
  if (compareVersions(runningVersion, s.latest) < 0) return QtFuture::makeReadyFuture();
  consoleLine(QStringLiteral("[update] 检测到已升级到 %1 → 清 ready 状态").arg(s.latest));
  return markInstalled(prefs);
}

}  // namespace app::update
