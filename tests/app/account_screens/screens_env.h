#pragma once
// Shared pieces of the account screen tests: the fake API server with an auth
// controller over it, the screens' services (the move into the account recorded, the
// sync calls counted), a window to show screens in, and readers of what the user sees
// (toasts, hint dialogs, account dialogs).

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

#include "app/account/account_test_env.h"
#include "app/core/account/auth_controller.h"
#include "app/core/account/usage_reporter.h"
#include "app/core/api/logout_hook.h"
#include "app/modules/account/account_env.h"
#include "app/modules/account/form/form_widgets.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/toast/center_toast.h"
#include "app/widgets/toast/hint_dialog.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace screenstest {

using app::account_screens::AccountEnv;

inline const QString kEmail = QStringLiteral("ann@example.com");
inline const QString kPassword = QStringLiteral("secret-pw");

class ScreensTest : public accounttest::HttpsApiTest {
 protected:
  void SetUp() override {
    HttpsApiTest::SetUp();
    server.addUser(kEmail, kPassword);
    usage = std::make_unique<app::account::UsageReporter>(prefs, clock, client.get());
    auth = std::make_unique<app::account::AuthController>(*client, tokens, usage.get());
    app::api::setLogoutHook([this] { ++logoutHookRuns; });
    env = std::make_shared<AccountEnv>();
    env->auth = auth.get();
    env->client = client.get();
    env->moveIntoAccount = [this](const app::api::AuthResult& r) -> QFuture<bool> {
      moved << r.userUuid;
      if (!moveFailure.isEmpty()) {
        const QString text = moveFailure;
        return vorlenta::futures::settledFuture<bool>([text]() -> bool { throw std::runtime_error(text.toStdString()); });
      }
      return vorlenta::futures::readyFuture(false);
    };
    env->syncInBackground = [this] { ++backgroundSyncs; };
    env->hideWindow = [this] { ++hides; };
    env->messageBar = [this](const QString& text) { messageBars << text; };
    env->prefs = &prefs;
    env->clock = &clock;
    window.resize(1100, 760);
    window.show();
  }
  void TearDown() override {
    app::api::setLogoutHook(nullptr);
    // Work still under way finds no services (they go with the fixture) and no screens.
    *env = AccountEnv{};
    closeAllOverlays();
    // Requests still on their way are answered before the client goes.
    testutil::waitUntil([&] {
      for (const auto& entry : server.journal())
        if (entry.status == 0) return false;
      return true;
    });
    // Their answers are decoded on the thread pool and delivered on the event loop.
    for (int round = 0; round < 4; ++round) {
      testutil::drainEvents(10);
      QThreadPool::globalInstance()->waitForDone(2000);
    }
    settle();
  }

  void setBrightness(app::widgets::Brightness b) { app::widgets::setThemeBrightness(&window, b); }

  QStringList toasts() const {
    QStringList out;
    for (auto* t : window.findChildren<app::widgets::CenterToast*>()) out << t->message();
    return out;
  }
  void clearToasts() {
    for (auto* t : window.findChildren<app::widgets::CenterToast*>()) delete t;
  }
  QString hintText() const {
    auto* hint = window.findChild<app::widgets::HintDialog*>();
    if (!hint || !hint->isVisible()) return {};
    QStringList texts;
    for (auto* label : hint->findChildren<QLabel*>()) texts << label->text();
    return texts.join('|');
  }
  template <class D>
  D* openDialogOf() const {
    for (D* d : window.findChildren<D*>())
      if (!d->isClosed()) return d;
    return nullptr;
  }
  void closeAllOverlays() {
    for (auto* o : window.findChildren<app::widgets::ModalOverlay*>()) o->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void settle() {
    testutil::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<app::account::UsageReporter> usage;
  std::unique_ptr<app::account::AuthController> auth;
  std::shared_ptr<AccountEnv> env;
  QWidget window;
  QStringList moved;
  QString moveFailure;
  int backgroundSyncs = 0;
  int hides = 0;
  int logoutHookRuns = 0;
  QStringList messageBars;
};

}  // namespace screenstest
