#pragma once
// AttachmentTypesController: the file types that may be attached to a rich-text detail.
//
// Starts from a built-in table of 37 types; the last non-empty list received from the
// server (preference "vorlenta_attachment_types") replaces it at creation, and every
// later non-empty server list replaces it again and is cached. The editor's attachment
// picker asks allows() with a file's extension (without the dot): allowed when some
// entry has exactly that extension in lower case and a non-empty category.
//
// The cache is read at creation, before any server list can arrive, so a stale cache
// never overwrites a fresh server list. The start-up makes one controller and hands it
// to its users (the sync's refresh, the editors' attachment rules); GUI thread only;
// nothing throws to callers.

#include <QFuture>
#include <QObject>
#include <QString>
#include <vector>

#include "app/core/api/api_json.h"
#include "app/core/api/token_backends.h"

namespace app::api {
class ApiClient;
}

namespace app::quota {

struct AttachmentTypeConfig {
  QString ext;  // without the dot
  QString category = QStringLiteral("doc");
  QString mime = QStringLiteral("application/octet-stream");
  QString magic;  // a content signature from the server (not used by the app)

  // Each field is its member's text form, or the default when absent or null.
  static AttachmentTypeConfig fromJson(const api::Json& obj);
  api::Json toJson() const;
  bool operator==(const AttachmentTypeConfig&) const = default;
};

// The 37 built-in types, in their fixed order.
const std::vector<AttachmentTypeConfig>& builtInAttachmentTypes();

class AttachmentTypesController : public QObject {
  Q_OBJECT

 public:
  // `client`: none fetches nothing (refreshFromServer() changes nothing).
  explicit AttachmentTypesController(api::PreferenceStore& prefs, api::ApiClient* client = nullptr,
                                     QObject* parent = nullptr);
  ~AttachmentTypesController() override;

  const std::vector<AttachmentTypeConfig>& types() const { return types_; }
  bool allows(const QString& extension) const;

  // Fetches the server's list (an authenticated call) and adopts it when it is not
  // empty. Never fails; on any failure the list and the cache stay.
  QFuture<void> refreshFromServer();

 signals:
  void typesChanged();

 private:
  void loadCache();
  api::ApiClient* client() const;

  api::PreferenceStore& prefs_;
  api::ApiClient* client_;
  std::vector<AttachmentTypeConfig> types_;
};

}  // namespace app::quota
