/*
 * Fetches the database key through the API client and reports the outcome to a callback.
 * Exceptions from the finished future become error text, so the callback sees one result type for
 * success and failure.
 */
#include "app/core/api/db_key_source.h"

#include "common/futures.h"

namespace app::api {

void ApiDbKeySource::fetchDbKey(std::function<void(app::DbKeyFetchResult)> done) {
  // The QPointer turns null once the client is destroyed. In that case done runs before this
  // method returns.
  if (!client_) {
    done({std::nullopt, QStringLiteral("no API client")});
    return;
  }
  // The continuation holds done but not this object, so the source may be gone when the answer
  // arrives.
  vorlenta::futures::whenDone(client_->dbKey(), [done](QFuture<std::optional<QString>> f) {
    app::DbKeyFetchResult r;
    try {
      r.key = vorlenta::futures::takeResult(f);
    } catch (const ApiException& e) {
      r.error = e.toString();
    } catch (const std::exception& e) {
      r.error = QString::fromUtf8(e.what());
    } catch (...) {
      r.error = QStringLiteral("unknown error");
    }
    done(std::move(r));
  });
}

}  // namespace app::api
