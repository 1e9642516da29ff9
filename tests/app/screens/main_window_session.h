#pragma once
// What the tests of the main window's screens share: a start as a guest nobody logged in
// as before, and the window drawn as a screen of a given scale shows it.

#include <gtest/gtest.h>

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include "app/core/api/app_token_backends.h"
#include "app/core/api/token_store.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/core/security/secure_store.h"
#include "support/qt_test_util.h"

namespace screentest {

// The data root the engine keeps its secrets under.
inline QString dataRoot() { return app::AppPaths::dataRootDir().value_or(QString()); }

// Nobody ever logged in on this computer: no tokens, no stored user.
inline void forgetLogins() {
  app::SecureStore store{dataRoot, app::ProtectedData::currentUser()};
  app::api::SecureStoreBackend secrets{store};
  app::api::SharedPreferencesBackend prefs{app::SharedPreferences::getInstance()};
  app::api::TokenStore tokens{secrets, prefs, vorlenta::Clock::system()};
  QFuture<void> cleared = tokens.clear();
  ASSERT_TRUE(testutil::waitUntil([&] { return cleared.isFinished(); }));
  for (const char* key : {app::api::token_keys::kUserId, app::api::token_keys::kUserUuid}) {
    QFuture<bool> removed = prefs.remove(QString::fromLatin1(key));
    ASSERT_TRUE(testutil::waitUntil([&] { return removed.isFinished(); }));
  }
}

// `view` drawn at `scale` device pixels per logical pixel.
inline QImage renderAtScale(QWidget* view, double scale) {
  QImage image((QSizeF(view->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  view->render(&image);
  return image;
}

}  // namespace screentest
