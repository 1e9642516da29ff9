#pragma once
// PublicConfig: the server's public configuration for this platform — the statistics
// period, how often the sync runs its lightweight reconcile, the home board's
// announcements and the current update.
//
// Fetched without login (refresh), cached in the preference "vorlenta_public_config"
// so that the last known values hold at the next start before the network answers
// (loadCache), and announced to listeners through changed() after every apply, also
// one that changes nothing. All reading of the server's values is lenient (see the
// readers below). One per main engine, made by its start-up; GUI thread only; nothing
// throws to callers.

#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "app/core/api/api_json.h"
#include "app/core/api/token_backends.h"

namespace app::api {
class ApiClient;
}

namespace app::account {

// Lenient readers of configuration values.
namespace lenient {
// A text unchanged; null (or absent) gives `fallback`; anything else its text form.
QString asStr(const api::Json* v, const QString& fallback = {});
// true/false; a number is true unless 0; a text (trimmed, lower case) "1"/"true" is
// true, "0"/"false"/"" false, any other text none; anything else none.
std::optional<bool> asBool(const api::Json* v);
// A number's integer part; a text (trimmed) parsed as a decimal integer; else none.
std::optional<qint64> asInt(const api::Json* v);
// 0..100: a number cut to its integer part and clamped; anything else read as text
// and parsed as an integer (clamped), 100 when it does not parse.
int parseRollout(const api::Json* v);
}  // namespace lenient

struct Announcement {
  qint64 sort = 0;
  QString content;
  QString color = QStringLiteral("default");
  QString link;
  qint64 durationSeconds = 5;

  bool clickable() const { return !link.trimmed().isEmpty(); }
  api::Json toJson() const;
  // None when the content is empty.
  static std::optional<Announcement> fromJson(const api::Json& obj);
  bool operator==(const Announcement&) const = default;
};

struct UpdateInfo {
  QString version;
  QString url;
  bool force = false;
  QString sha256;  // trimmed, lower case
  int rollout = 100;
  QString changelog;

  bool hasUpdateInfo() const { return !version.trimmed().isEmpty(); }
  api::Json toJson() const;
  // None for none (or null).
  static std::optional<UpdateInfo> fromJson(const api::Json* obj);
  bool operator==(const UpdateInfo&) const = default;
};

class PublicConfig : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kDefaultStatsIntervalSeconds = 1200;
  static constexpr qint64 kDefaultReconcileEveryN = 72;

  // `client`: none fetches nothing (refresh() changes nothing).
  explicit PublicConfig(api::PreferenceStore& prefs, api::ApiClient* client = nullptr, QObject* parent = nullptr);
  ~PublicConfig() override;

  qint64 statsIntervalSeconds() const { return statsIntervalSeconds_; }
  qint64 reconcileEveryN() const { return reconcileEveryN_; }
  const std::vector<Announcement>& announcements() const { return announcements_; }
  const std::optional<UpdateInfo>& update() const { return update_; }

  // Applies the cached object; failures change nothing further.
  void loadCache();
  // Fetches, applies and caches. Never fails; a failure leaves fields and cache as they were.
  QFuture<void> refresh();

  // Applies one configuration object (its "data" member when that is an object).
  // "announcements" or "update" holding null counts as absent (no announcements, no update).
  // False when the apply stopped early (wrong kind of "announcements" or "update"):
  // the fields set until then keep their new values and nothing is notified.
  bool apply(const api::Json& config);

 signals:
  // Every completed apply. The app gate re-arms its statistics timer when
  // statsIntervalSeconds() changed; the home board re-reads the announcements; the
  // update logic re-reads update().
  void changed();

 private:
  api::ApiClient* client() const;

  api::PreferenceStore& prefs_;
  api::ApiClient* client_;
  qint64 statsIntervalSeconds_ = kDefaultStatsIntervalSeconds;
  qint64 reconcileEveryN_ = kDefaultReconcileEveryN;
  std::vector<Announcement> announcements_;
  std::optional<UpdateInfo> update_;
};

}  // namespace app::account
