#pragma once
// The account screens of the main window: the services they work with (the login
// state, the API client, the move into an account, the sync service, the database,
// the preferences, the window), the gate's login and recovery pages and the title
// bar's profile button (the profile dialog while logged in, the login dialog
// otherwise).

#include "app/modules/account/account_env.h"

namespace app {

class DatabaseManager;
class DbKeyStore;
class MainScreens;
namespace api {
class ApiClient;
class PreferenceStore;
class TokenStore;
}  // namespace api
namespace media {
class MediaKeyHolder;
}
namespace window {
class WindowManagerClient;
}
namespace sync {
class SyncServiceProvider;
}
namespace emoji {
class RecentEmojiStore;
}
namespace account {
class AuthController;
}

struct MainAccountServices {
  account::AuthController* auth = nullptr;
  DatabaseManager* databases = nullptr;
  api::ApiClient* client = nullptr;
  api::TokenStore* tokens = nullptr;
  DbKeyStore* keys = nullptr;
  api::PreferenceStore* prefs = nullptr;
  media::MediaKeyHolder* mediaKeys = nullptr;
  sync::SyncServiceProvider* syncs = nullptr;
  window::WindowManagerClient* windows = nullptr;
  emoji::RecentEmojiStore* recentEmojis = nullptr;
};

// The last cycle before a logout on the provider's current service, within `limitMs`.
// Its stop shuts that service down once the logout replaced the database (and with it
// the service), so the cycle never works for a later login; while the database stays,
// the service stays usable.
account_screens::FinalSync finalSyncBeforeLogout(sync::SyncServiceProvider& syncs, int limitMs);

// All services must outlive the screens.
account_screens::Env mainAccountEnv(const MainAccountServices& services, MainScreens& screens);

// Registers the login and recovery pages with the gate and the profile button's action.
void installAccountScreens(MainScreens& screens, const account_screens::Env& env);

}  // namespace app
