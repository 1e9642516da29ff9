/*
 * Settles which user uuid the engine starts with, from the token store first and the server's
 * profile second. Control passes from the cached value to the access token and then to a profile
 * request that races a timer. The request's continuations and the timer share one decided flag, so
 * whichever comes first calls done. The other outcomes end in an empty uuid, so a failure here
 * does not hold up the start.
 */
#include "app/main/boot_uuid.h"

#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/core/api/api_client.h"
#include "app/core/api/api_errors.h"
#include "app/core/api/token_store.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "common/futures.h"

namespace app {

void resolveBootUuid(api::TokenStore& tokens, api::ApiClient& api, QObject* context,
                     std::function<void(const QString& uuid)> done, int timeoutMs) {
  // A store without a uuid and one holding an empty string take the same path on to the access
  // token.
  const QString cached = tokens.cachedUserUUID().value_or(QString());
  if (!cached.isEmpty()) {
    done(cached);
    return;
  }
  // The client may be destroyed before the token arrives; the guarded pointer then reads null and
  // the start goes on as guest.
  QPointer<api::ApiClient> client(&api);
  tokens.accessToken() | vorlenta::futures::then(context, [&tokens, client, context, done, timeoutMs](std::optional<QString> token) {
    if (!token || token->isEmpty() || !client) {
      done(QString());
      return;
    }
    // Whichever comes first, the answer or the time limit, decides; the other is ignored.
    auto decided = std::make_shared<bool>(false);
    auto finish = [decided, done](const QString& uuid) {
      if (*decided) return;
      *decided = true;
      done(uuid);
    };
    // The timer is not cancelled by an answer, so it checks the flag before logging; otherwise a
    // successful start would still log a timeout.
    QTimer::singleShot(timeoutMs, context, [decided, finish] {
      if (*decided) return;
      dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: TimeoutException"));
      finish(QString());
    });
    client->profile()
        | vorlenta::futures::then(context, [&tokens, decided, finish](const api::Json& profile) {
          // A profile arriving after the time limit is dropped before setUserUUID, so nothing is
          // stored for a run already answered as guest.
          if (*decided) return;
          QString uuid;
          if (profile.is_object()) {
            auto it = profile.find("user_uuid");
            // Both JSON forms are accepted: the string "42" and the integer 42 each give "42".
            // Other types leave uuid empty.
            if (it != profile.end() && it->is_string()) uuid = QString::fromStdString(it->get<std::string>());
            else if (it != profile.end() && it->is_number_integer()) uuid = QString::number(it->get<long long>());
          }
          if (uuid.isEmpty()) {
            dlog(QStringLiteral("[boot] 服务端 profile 未返回 user_uuid（服务端版本过旧？）"));
            finish(QString());
            return;
          }
          if (!AppPaths::isSafeScopeName(uuid)) {  // it would name no scope folder
            dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: user_uuid 不是合法的目录名"));
            finish(QString());
            return;
          }
          // Stored before done runs, so the callback finds the uuid in the token store and a later
          // start can answer from the cache.
          tokens.setUserUUID(uuid);
          dlog(QStringLiteral("[boot] 已从服务端补齐 user_uuid ✓（原缺：老登录早于 uuid 上线）"));
          finish(uuid);
        })
        | vorlenta::futures::onFailed(context, [decided, finish](const std::exception& e) {
          if (*decided) return;
          if (const auto* apiError = dynamic_cast<const api::ApiException*>(&e))
            dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: ") + apiError->toString());
          else
            dlog(QStringLiteral("[boot] 补 user_uuid 失败（不阻断，按 guest 起）: ") + QString::fromUtf8(e.what()));
          finish(QString());
        });
  });
}

}  // namespace app
