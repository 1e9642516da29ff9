/*
 * Sets up a package server, a checker and the prompts so that update screens can be tested without
 * a real window process. A test changes the announced entry through announce(), which reaches the
 * checker; the prompts ask the checker and call back into the fixture, where opened windows are
 * collected in `windows`. The checker has to exist before makePrompts(), which passes on its raw
 * pointer.
 */
#pragma once
// The update screens' fixture: a real checker over the HTTPS package server, the
// prompts with a recording window opener that behaves like the bridge (one window, its
// mode remembered), running version 1.0.1 and version 1.0.2 announced.

#include <QFileInfo>

#include "app/core/device/device_fingerprint.h"
#include "app/core/update/update_checker.h"
#include "app/modules/update/update_prompts.h"
#include "app/update/update_test_env.h"

namespace updatescreens {

// Fixed values in place of the host's own, so the fingerprint does not depend on the computer
// running the tests.
inline app::device::DeviceFingerprint::Sources machine() {
  app::device::DeviceFingerprint::Sources s;
  s.boardUuid = [] { return std::optional<QString>(); };
  s.machineId = [] { return std::optional<QString>("0123456789abcdef0123456789abcdef"); };
  s.computerName = [] { return QStringLiteral("pc"); };
  return s;
}

class PromptsFixture : public updatetest::HttpsFixture {
 public:
  void SetUp() override {
    HttpsFixture::SetUp();
    // 64 KiB of noise leaves room for the pauses that tests set inside the transfer, such as at
    // 40,000 bytes.
    pkg = updatetest::zipBytes(tmp.path(), updatetest::goodEntries("1.0.2", updatetest::noise(64 * 1024)));
    server.putPackage("/pkg/1.0.2.zip", pkg);
    info = entry("1.0.2", "/pkg/1.0.2.zip", pkg);
    info.changelog = "修复若干问题\\n提升稳定性";
    app::update::CheckerOptions o;
    o.fingerprint = &fingerprint;
    o.runningVersion = [] { return QStringLiteral("1.0.1"); };
    o.downloader = downloaderOptions();
    checker = std::make_unique<app::update::UpdateChecker>(prefs, o);
    checker->setUpdateInfo(info);
    makePrompts();
  }

  // Can be called again: the prompts are replaced, while the checker, preferences and recorded
  // windows stay.
  void makePrompts() {
    app::update::UpdatePromptDeps d;
    d.checker = checker.get();
    d.prefs = &prefs;
    d.runningVersion = [] { return QStringLiteral("1.0.1"); };
    d.autoUpdate = [this] { return autoUpdate; };
    d.windowAliveWithMode = [this](const QString& mode) {
      // Only the last opened window counts, and only while `windowOpen` is true; a test sets that
      // to false to act as if it was closed.
      return QtFuture::makeReadyFuture(windowOpen && !windows.isEmpty() && windows.last().mode == mode);
    };
    d.openWindow = [this](const app::update::UpdateWindowRequest& r) {
      windows << r;
      windowOpen = true;
      // The window's id is its position in the list, from 1.
      return QtFuture::makeReadyFuture(int64_t(windows.size()));
    };
    prompts = std::make_unique<app::update::UpdatePrompts>(d);
  }

  void announce(const app::update::UpdateInfo& u) {
    info = u;
    checker->setUpdateInfo(u);
  }
  QStringList modes() const {
    QStringList out;
    for (const auto& w : windows) out << w.mode;
    return out;
  }
  app::update::UpdateState state() const { return app::update::UpdateState::load(prefs); }
  void store(const app::update::UpdateState& s) { updatetest::await(s.save(prefs)); }
  int requests() const { return server.count("GET", "/pkg/*"); }
  QString pkgPath() const { return versionFolder("1.0.2") + "/pkg.zip"; }

  // Declared before the checker and the prompts, which hold pointers to these members: destruction
  // runs in reverse, so the users go first.
  updatetest::MemoryPrefs prefs;
  app::device::DeviceFingerprint fingerprint{machine()};
  QByteArray pkg;
  app::update::UpdateInfo info;
  std::unique_ptr<app::update::UpdateChecker> checker;
  std::unique_ptr<app::update::UpdatePrompts> prompts;
  bool autoUpdate = true;
  bool windowOpen = false;
  QList<app::update::UpdateWindowRequest> windows;
};

// One fixture per case of a table.
struct PromptsEnv : PromptsFixture {
  // Runs the set-up itself because gtest does not manage this object; the empty TestBody() only
  // makes the class concrete.
  PromptsEnv() { SetUp(); }
  void TestBody() override {}
};

}  // namespace updatescreens
