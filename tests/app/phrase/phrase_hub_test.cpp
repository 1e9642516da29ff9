// The shortcut hub and the hotkey channel against a fake host on a messenger link:
// which register/unregister messages leave for each change of the phrases, the
// answer to `beforePaste` (clipboard written first, error on failure), copying with
// an image through `writeHtml`, the failure signal, and the hotkey guard.
#include "phrase_test_support.h"

#include "app/modules/phrase/data/phrase_dao_provider.h"
#include "app/modules/phrase/services/hotkey_channel.h"
#include "app/core/clipboard/clipboard_client.h"
#include "app/modules/phrase/services/phrase_clipboard.h"
#include "app/modules/phrase/services/phrase_shortcut_hub.h"
#include "common/channels/clipboard.h"
#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host/hotkeys/canonical_hotkey.h"

#include <QPromise>

namespace {

using namespace phrase_test;
using app::db::Phrase;
using app::phrase::HotkeyChannel;
using app::phrase::PhraseChanges;
namespace hk = vorlenta::channels::hotkey;
namespace clip = vorlenta::channels::clipboard;

// The host's side of the hotkey, keyboard and clipboard channels, recording calls.
class FakeHotkeyHost {
 public:
  explicit FakeHotkeyHost(engine::BinaryMessenger& host)
      : hotkey_(host, hk::kChannel), keyboard_(host, hk::kKeyboardChannel), clipboard_(host, clip::kChannel) {
    hotkey_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      const std::string canonical = engine::GetStringArg(call.argumentsMap(), hk::kArgCanonical, "");
      calls << QString::fromStdString(call.method + " " + canonical);
      if (call.method == hk::kRegister)
        payloads[QString::fromStdString(canonical)] =
            QString::fromStdString(engine::GetStringArg(call.argumentsMap(), hk::kArgPayload, ""));
      r->success(call.method == hk::kRegister);
    });
    keyboard_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      keyboardCalls << QString::fromStdString(call.method);
      r->success(false);
    });
    clipboard_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (!clipboardWorks) {
        r->notImplemented();
        return;
      }
      htmlWrites << QString::fromStdString(engine::GetStringArg(call.argumentsMap(), clip::kArgHtml, ""));
      r->success(true);
    });
  }

  // Sends a call to the app; `answer` gets "null", "error" or "notImplemented".
  void send(const std::string& method, const std::string& arg, QString* answer) {
    hotkey_.invokeMethod(method, engine::EncodableValue(arg),
                         std::make_unique<engine::CallbackMethodResult>(
                             [answer](const engine::EncodableValue*) { *answer = QStringLiteral("null"); },
                             [answer](const std::string& code, const std::string&, const engine::EncodableValue*) {
                               *answer = QStringLiteral("error ") + QString::fromStdString(code);
                             },
                             [answer] { *answer = QStringLiteral("notImplemented"); }));
  }

  QStringList calls;
  QHash<QString, QString> payloads;
  QStringList keyboardCalls;
  QStringList htmlWrites;
  bool clipboardWorks = true;

 private:
  engine::MethodChannel hotkey_;
  engine::MethodChannel keyboard_;
  engine::MethodChannel clipboard_;
};

class PhraseHubTest : public PhraseDbFixture {
 protected:
  void SetUp() override {
    PhraseDbFixture::SetUp();
    host = std::make_unique<FakeHotkeyHost>(link.hostSide());
    channel = std::make_unique<HotkeyChannel>(link.engineSide());
    guard = std::make_unique<app::phrase::GlobalHotkeyGuard>(link.engineSide());
    clipboardClient = std::make_unique<app::clipboard::ClipboardClient>(link.engineSide());
    provider = std::make_unique<app::phrase::PhraseDaoProvider>(dao);
    hub = std::make_unique<app::phrase::PhraseShortcutHub>();
  }
  void TearDown() override {
    hub.reset();
    provider.reset();
    clipboardClient.reset();
    guard.reset();
    channel.reset();
    testutil::drainEvents();
    host.reset();
    PhraseDbFixture::TearDown();
  }
  void start() {
    hub->start(*provider, *channel,
               app::phrase::PhraseClipboard{clipboardClient.get(), [this](const QString& text) { clipboardText = text; }});
  }
  // Waits until the host's record holds `n` calls and nothing more arrives.
  QStringList callsAfter(int n) {
    EXPECT_TRUE(testutil::waitUntil([&] { return host->calls.size() >= n; })) << host->calls.join(" | ").toStdString();
    testutil::waitUntil([] { return false; }, 150);
    QStringList out = host->calls;
    host->calls.clear();
    return out;
  }
  // Waits until the started hub has registered `shortcut` (the phrases load from the
  // database first), then forgets the start's calls.
  void startedWith(const QString& shortcut) {
    EXPECT_TRUE(testutil::waitUntil([&] { return host->calls.contains(QStringLiteral("register ") + shortcut); }))
        << host->calls.join(" | ").toStdString();
    host->calls.clear();
  }

  engine::MessengerLink link;
  std::unique_ptr<FakeHotkeyHost> host;
  std::unique_ptr<HotkeyChannel> channel;
  std::unique_ptr<app::phrase::GlobalHotkeyGuard> guard;
  std::unique_ptr<app::clipboard::ClipboardClient> clipboardClient;
  std::unique_ptr<app::phrase::PhraseDaoProvider> provider;
  std::unique_ptr<app::phrase::PhraseShortcutHub> hub;
  QString clipboardText;
};

TEST_F(PhraseHubTest, SyncSequencesFollowThePhrases) {
  const Phrase p1 = add(QStringLiteral("one"), QStringLiteral("ctrl+1"));
  add(QStringLiteral("two"), QStringLiteral("Ctrl + 2"));
  add(QStringLiteral("none"));
  start();
  EXPECT_EQ(callsAfter(2), (QStringList{"register ctrl+1", "register ctrl+2"}));
  EXPECT_EQ(host->payloads.value("ctrl+1"), QStringLiteral(R"({"text":"one","html":"","phraseId":"%1"})").arg(p1.id));

  PhraseChanges to3;
  to3.shortcut = QStringLiteral("ctrl+3");
  await(dao->updatePhrase(p1.id, to3));
  EXPECT_EQ(callsAfter(2), (QStringList{"unregister ctrl+1", "register ctrl+3"}));

  PhraseChanges content;
  content.content = QStringLiteral("uno");
  await(dao->updatePhrase(p1.id, content));
  EXPECT_EQ(callsAfter(0), QStringList());

  await(dao->trashPhrase(p1.id));
  EXPECT_EQ(callsAfter(1), QStringList{"unregister ctrl+3"});
  await(dao->restorePhrase(p1.id));
  EXPECT_EQ(callsAfter(1), QStringList{"register ctrl+3"});
  // The payload of a renewed registration carries the current content.
  EXPECT_TRUE(host->payloads.value("ctrl+3").contains(QStringLiteral("\"text\":\"uno\"")));

  hub->start(*provider, *channel, {});  // a second start does nothing
  EXPECT_EQ(callsAfter(0), QStringList());
}

TEST_F(PhraseHubTest, DuplicateShortcutRegistersTheLaterPhraseOnce) {
  const Phrase first = add(QStringLiteral("first"), QStringLiteral("ctrl+1"));
  const Phrase second = add(QStringLiteral("second"), QStringLiteral("CTRL+1"));
  start();
  EXPECT_EQ(callsAfter(1), QStringList{"register ctrl+1"});
  EXPECT_TRUE(host->payloads.value("ctrl+1").contains(second.id));
  // The later one goes: the string passes to the first phrase, renewed with its payload.
  await(dao->trashPhrase(second.id));
  EXPECT_EQ(callsAfter(2), (QStringList{"unregister ctrl+1", "register ctrl+1"}));
  EXPECT_TRUE(host->payloads.value("ctrl+1").contains(first.id));
}

TEST_F(PhraseHubTest, BeforePastePutsThePhraseOnTheClipboardThenAnswers) {
  const Phrase p = add(QStringLiteral("你好 world"), QStringLiteral("ctrl+alt+1"));
  const Phrase trashed = add(QStringLiteral("old"), QStringLiteral("ctrl+alt+1"));
  await(dao->trashPhrase(trashed.id));
  start();
  startedWith(QStringLiteral("ctrl+alt+1"));
  QString answer;
  host->send(hk::kBeforePaste, "ctrl+alt+1", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
  EXPECT_EQ(clipboardText, QStringLiteral("你好 world"));  // the live phrase, not the trashed one
  EXPECT_EQ(phrase(p.id).useCount, 1);
  EXPECT_EQ(phrase(trashed.id).useCount, 0);

  // No live phrase with the string: unregistered, answered normally.
  answer.clear();
  clipboardText.clear();
  host->send(hk::kBeforePaste, "ctrl+9", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
  EXPECT_TRUE(clipboardText.isEmpty());
  EXPECT_EQ(callsAfter(1), QStringList{"unregister ctrl+9"});

  // Other methods are answered with null.
  answer.clear();
  host->send("somethingElse", "", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
}

TEST_F(PhraseHubTest, PhraseWithImageGoesThroughWriteHtmlOrFallsBackToText) {
  media->images.insert(QStringLiteral("img"), 3);
  app::phrase::NewPhrase np;
  np.content = QStringLiteral("a<b\nc");
  np.imageFile = QStringLiteral("img");
  np.imagePos = 1;
  np.shortcut = QStringLiteral("ctrl+5");
  await(dao->addPhrase(np));
  start();
  startedWith(QStringLiteral("ctrl+5"));
  QString answer;
  host->send(hk::kBeforePaste, "ctrl+5", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
  ASSERT_EQ(host->htmlWrites.size(), 1);
  EXPECT_EQ(host->htmlWrites[0], QStringLiteral("<meta charset=\"utf-8\">a&lt;b<br><img src=\"data:image/png;base64,img\" "
                                                "data-vorlenta-phrase=\"1\" /><br>c"));
  EXPECT_TRUE(clipboardText.isEmpty());  // the host wrote the text too

  // The image file is gone: its lines still arrive as lines.
  media->images.remove(QStringLiteral("img"));
  answer.clear();
  host->send(hk::kBeforePaste, "ctrl+5", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  ASSERT_EQ(host->htmlWrites.size(), 2);
  EXPECT_EQ(host->htmlWrites[1], QStringLiteral("a&lt;b<br>c"));

  host->clipboardWorks = false;  // no handler: plain text instead
  answer.clear();
  host->send(hk::kBeforePaste, "ctrl+5", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
  EXPECT_EQ(clipboardText, QStringLiteral("a<b\nc"));
}

// A hub given no host clipboard puts a phrase with an image on as plain text, even with
// a clipboard client alive in the process.
TEST_F(PhraseHubTest, WithoutAHostClipboardAPhraseWithImageGoesOnAsText) {
  media->images.insert(QStringLiteral("img"), 3);
  app::phrase::NewPhrase np;
  np.content = QStringLiteral("text only");
  np.imageFile = QStringLiteral("img");
  np.imagePos = 0;
  np.shortcut = QStringLiteral("ctrl+7");
  await(dao->addPhrase(np));
  hub->start(*provider, *channel, app::phrase::PhraseClipboard{nullptr, [this](const QString& text) { clipboardText = text; }});
  startedWith(QStringLiteral("ctrl+7"));
  QString answer;
  host->send(hk::kBeforePaste, "ctrl+7", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
  EXPECT_EQ(clipboardText, QStringLiteral("text only"));
  EXPECT_TRUE(host->htmlWrites.isEmpty());
}

// The image of a phrase arrives after the host's time limit: the host has given the
// user's clipboard back by then, so nothing is written over it.
TEST_F(PhraseHubTest, AnImageThatArrivesAfterTheTimeLimitWritesNothing) {
  media->images.insert(QStringLiteral("img"), 3);
  app::phrase::NewPhrase np;
  np.content = QStringLiteral("late");
  np.imageFile = QStringLiteral("img");
  np.imagePos = 0;
  np.shortcut = QStringLiteral("ctrl+6");
  await(dao->addPhrase(np));
  start();
  startedWith(QStringLiteral("ctrl+6"));
  media->heldRead = std::make_shared<QPromise<std::optional<QString>>>();
  media->heldRead->start();
  QString answer;
  host->send(hk::kBeforePaste, "ctrl+6", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("error trigger_failed"));
  media->heldRead->addResult(std::optional<QString>(QStringLiteral("data:image/png;base64,img")));
  media->heldRead->finish();
  testutil::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(host->htmlWrites.isEmpty());
  EXPECT_TRUE(clipboardText.isEmpty());
  media->heldRead.reset();
}

TEST_F(PhraseHubTest, FailingOrSlowTriggerIsAnsweredWithAnError) {
  QString answer;
  channel->setTrigger([](const QString&, std::shared_ptr<const bool>) -> QFuture<void> {
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("db gone")));
  });
  host->send(hk::kBeforePaste, "ctrl+1", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("error trigger_failed"));

  // A trigger that never finishes: answered before the host's own limit runs out, and
  // told that it must not touch the clipboard any more.
  QPromise<void> never;
  std::shared_ptr<const bool> expired;
  channel->setTrigger([&](const QString&, std::shared_ptr<const bool> e) {
    expired = e;
    return never.future();
  });
  static_assert(HotkeyChannel::kTriggerTimeoutMs < hk::kBeforePasteTimeoutMs);
  answer.clear();
  host->send(hk::kBeforePaste, "ctrl+1", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("error trigger_failed"));
  ASSERT_TRUE(expired);
  EXPECT_TRUE(*expired);
  channel->setTrigger(nullptr);

  // Without a trigger the answer is null at once.
  answer.clear();
  host->send(hk::kBeforePaste, "", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !answer.isEmpty(); }));
  EXPECT_EQ(answer, QStringLiteral("null"));
}

TEST_F(PhraseHubTest, RegisterFailedReachesTheSignal) {
  QStringList failed;
  QObject::connect(channel.get(), &HotkeyChannel::registerFailed, [&](const QString& c) { failed << c; });
  QString answer;
  host->send(hk::kRegisterFailed, "ctrl+shift+x", &answer);
  ASSERT_TRUE(testutil::waitUntil([&] { return !failed.isEmpty() && !answer.isEmpty(); }));
  EXPECT_EQ(failed, QStringList{"ctrl+shift+x"});
  EXPECT_EQ(HotkeyChannel::registerFailedMessage(failed[0]),
            QStringLiteral("快捷键 ctrl+shift+x 注册失败：可能已被系统或其他应用占用，请换一个组合键或检查「系统设置 → 键盘 → 键盘快捷键」"));
  EXPECT_EQ(answer, QStringLiteral("null"));
}

TEST_F(PhraseHubTest, GuardSendsOneSuspendAndOneResume) {
  guard->resume();  // not suspended: nothing
  guard->suspend();
  guard->suspend();
  EXPECT_TRUE(guard->isSuspended());
  guard->resume();
  guard->resume();
  testutil::waitUntil([&] { return host->keyboardCalls.size() >= 2; });
  testutil::drainEvents();
  EXPECT_EQ(host->keyboardCalls, (QStringList{"suspendHotkeys", "resumeHotkeys"}));
}

}  // namespace
