#pragma once
// The client side of a benchmark against the in-process fake server: keys and
// preferences in memory, the fixed device fingerprint, an API client for the server and
// an application database in `dbFile`. The benchmark signs in and adds its services.
#include "app/api/api_test_env.h"
#include "app/core/database/open_database.h"

#include <memory>

struct FakeServerClient {
  FakeServerClient(const QString& baseUrl, const QString& dbFile)
      : fingerprint(apitest::fixedSources(apitest::kMachineId)) {
    app::api::ApiClientOptions o;
    o.baseUrl = baseUrl;
    client = std::make_unique<app::api::ApiClient>(tokens, fingerprint, o);
    db = app::db::openAppDatabaseAt(dbFile, std::nullopt);
  }

  apitest::MemorySecrets secrets;
  apitest::MemoryPrefs prefs;
  app::api::TokenStore tokens{secrets, prefs, vorlenta::Clock::system()};
  app::device::DeviceFingerprint fingerprint;
  std::unique_ptr<app::api::ApiClient> client;
  std::shared_ptr<app::db::AppDatabase> db;
};
