// The phrase hotkey road on a real X server: the host's hotkey channels (real grabs,
// real paste) and the app's hub over an in-memory database, linked in one process.
// A phrase's shortcut pressed over another program's text field types the phrase
// there and gives the user's clipboard back; a combination another X client holds
// reaches the app as registerFailed.
#include "phrase_test_support.h"

#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/modules/phrase/services/phrase_clipboard.h"
#include "app/modules/phrase/services/phrase_shortcut_hub.h"
#include "engine/binary_messenger.h"
#include "common/channels/hotkey.h"
#include "engine/method_channel.h"
#include "host/channels/hotkey_channels.h"
#include "support/x11_test_util.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

using namespace phrase_test;
using x11test::ForeignGrab;
using x11test::run;

class PhraseX11Test : public PhraseDbFixture {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs the X11 test display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty() || QStandardPaths::findExecutable("xclip").isEmpty())
      GTEST_SKIP() << "needs xdotool and xclip";
    PhraseDbFixture::SetUp();
  }
  void startAll() {
    hostChannels.reset(host::HotkeyChannels::Create(link.hostSide(), nullptr));
    channel = std::make_unique<app::phrase::HotkeyChannel>(link.engineSide());
    clipboard = std::make_unique<app::clipboard::ClipboardClient>(link.engineSide());
    provider = std::make_unique<app::phrase::PhraseDaoProvider>(dao);
    hub = std::make_unique<app::phrase::PhraseShortcutHub>();
    QObject::connect(channel.get(), &app::phrase::HotkeyChannel::registerFailed,
                     [this](const QString& c) { failed << c; });
    hub->start(*provider, *channel, app::phrase::PhraseClipboard{clipboard.get()});
  }
  void TearDown() override {
    hub.reset();
    provider.reset();
    clipboard.reset();
    channel.reset();
    testutil::drainEvents();
    hostChannels.reset();
    if (db) PhraseDbFixture::TearDown();
  }

  engine::MessengerLink link;
  std::unique_ptr<host::HotkeyChannels> hostChannels;
  std::unique_ptr<app::phrase::HotkeyChannel> channel;
  std::unique_ptr<app::clipboard::ClipboardClient> clipboard;
  std::unique_ptr<app::phrase::PhraseDaoProvider> provider;
  std::unique_ptr<app::phrase::PhraseShortcutHub> hub;
  QStringList failed;
};

TEST_F(PhraseX11Test, ShortcutTypesThePhraseAndTheClipboardComesBack) {
  const app::db::Phrase p = add(QStringLiteral("你好 world"), QStringLiteral("ctrl+alt+1"));
  QProcess target;
  ASSERT_TRUE(x11test::startPasteTarget(target));
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-i"}, nullptr, "ORIG"));

  startAll();
  int rounds = 0;
  QObject::connect(&hostChannels->pasteInjector(), &host::PasteInjector::roundFinished, [&](bool) { ++rounds; });
  // The registration reaches the host on later turns.
  ASSERT_TRUE(testutil::waitUntil([&] {
    const auto id = hostChannels->service().idOf(host::HotkeyKind::Phrase, "ctrl+alt+1");
    return id && hostChannels->service().isGrabbed(*id);
  })) << "the phrase's shortcut was never grabbed";
  ASSERT_TRUE(failed.isEmpty());

  QByteArray typed;
  run("xdotool", {"key", "ctrl+alt+1"});
  ASSERT_TRUE(testutil::waitUntil([&] {
    typed += target.readAllStandardOutput();
    return typed.contains("你好 world");
  }, 10000)) << typed.constData();
  // The clipboard is the user's again once the round is over (reading it earlier would
  // count as the target's read and keep the round open).
  ASSERT_TRUE(testutil::waitUntil([&] { return rounds == 1; }));
  QByteArray clip;
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-o"}, &clip));
  EXPECT_EQ(clip, "ORIG");
  ASSERT_TRUE(testutil::waitUntil([&] { return phrase(p.id).useCount == 1; }));

  // Edited content is pasted without a new registration.
  app::phrase::PhraseChanges edit;
  edit.content = QStringLiteral("edited");
  await(dao->updatePhrase(p.id, edit));
  run("xdotool", {"key", "ctrl+alt+1"});
  ASSERT_TRUE(testutil::waitUntil([&] {
    typed += target.readAllStandardOutput();
    return typed.contains("edited");
  }, 10000)) << typed.constData();
  ASSERT_TRUE(testutil::waitUntil([&] { return rounds == 2; }));
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-o"}, &clip));
  EXPECT_EQ(clip, "ORIG");

  target.kill();
  target.waitForFinished(3000);
}

TEST_F(PhraseX11Test, CombinationHeldByAnotherClientReachesRegisterFailed) {
  ForeignGrab foreign('k', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  ASSERT_TRUE(foreign.ok());
  add(QStringLiteral("taken"), QStringLiteral("ctrl+alt+k"));
  add(QStringLiteral("free"), QStringLiteral("ctrl+shift+k"));
  startAll();
  ASSERT_TRUE(testutil::waitUntil([&] { return !failed.isEmpty(); }));
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_EQ(failed, QStringList{"ctrl+alt+k"});
}

// A combination the screenshot hotkey holds is refused for a phrase like a system refusal.
TEST_F(PhraseX11Test, CombinationOfTheScreenshotHotkeyReachesRegisterFailed) {
  add(QStringLiteral("clash"), QStringLiteral("ctrl+alt+s"));
  hostChannels.reset(host::HotkeyChannels::Create(link.hostSide(), nullptr));
  engine::MethodChannel screenshot(link.engineSide(), vorlenta::channels::hotkey::kScreenshotChannel);
  bool grabbed = false;
  screenshot.invokeMethod(vorlenta::channels::hotkey::kRegister,
                          engine::EncodableValue(engine::EncodableMap{{"canonical", std::string("ctrl+alt+s")}}),
                          std::make_unique<engine::CallbackMethodResult>(
                              [&](const engine::EncodableValue* v) { grabbed = v && v->getIf<bool>() && *v->getIf<bool>(); },
                              nullptr, nullptr));
  ASSERT_TRUE(testutil::waitUntil([&] { return grabbed; }));
  channel = std::make_unique<app::phrase::HotkeyChannel>(link.engineSide());
  provider = std::make_unique<app::phrase::PhraseDaoProvider>(dao);
  hub = std::make_unique<app::phrase::PhraseShortcutHub>();
  QObject::connect(channel.get(), &app::phrase::HotkeyChannel::registerFailed, [this](const QString& c) { failed << c; });
  hub->start(*provider, *channel);
  ASSERT_TRUE(testutil::waitUntil([&] { return !failed.isEmpty(); }));
  EXPECT_EQ(failed, QStringList{"ctrl+alt+s"});
}

}  // namespace
