#pragma once
// The database key store's server source over the API client: GET /api/v1/user/dbkey.

#include <QPointer>

#include "app/core/api/api_client.h"
#include "app/core/security/db_key_store.h"

namespace app::api {

class ApiDbKeySource : public app::DbKeyServerSource {
 public:
  explicit ApiDbKeySource(ApiClient& client) : client_(&client) {}
  // The key (none when the server has none), or the failure's text form.
  void fetchDbKey(std::function<void(app::DbKeyFetchResult)> done) override;

 private:
  QPointer<ApiClient> client_;
};

}  // namespace app::api
