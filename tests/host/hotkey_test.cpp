// Global hotkeys without a display: the payload reader, the HTML Format builder, the
// hotkey service over a fake grabber, the three hotkey channels, the paste rounds over
// a fake window system, and the clipboard channel (on the toolkit's in-process
// clipboard). The hotkey text itself is tested in tests/common.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <map>
#include <set>

#include "common/channels/clipboard.h"
#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "host/channels/clipboard_channel.h"
#include "host/channels/hotkey_channels.h"
#include "host/hotkeys/canonical_hotkey.h"
#include "host/hotkeys/cf_html.h"
#include "host/hotkeys/hotkey_service.h"
#include "host/platform/clipboard_access.h"
#include "host_test_util.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::hotkey;

namespace {

// Grabs succeed unless the combination is listed as held by another client.
class FakeGrabber : public platform::HotkeyGrabber {
 public:
  // A refused combination leaves no entry, so the size of the map is the number of hotkeys that
  // are really held.
  bool grab(int id, const HotkeyCombination& c) override {
    if (foreign.count({c.modifiers, c.virtualKey})) return false;
    grabbed[id] = c;
    return true;
  }
  void ungrab(int id) override { grabbed.erase(id); }
  // The handler is kept in a public member, so a test simulates a key press by calling it with an
  // id, even with one that is no longer grabbed.
  void setPressHandler(std::function<void(int)> h) override { press = std::move(h); }
  // Pairs of modifiers and virtual key that a test marks as taken; they affect later grabs, not
  // those already in the map.
  std::set<std::pair<uint32_t, uint32_t>> foreign;
  std::map<int, HotkeyCombination> grabbed;
  std::function<void(int)> press;
};

// Stands in for the window system during a paste: tests set the active window, the existing
// windows and the key state, and read back what the paste code requested.
class FakeKeys : public platform::KeyInjector {
 public:
  platform::WindowId activeWindow() override { return active; }
  bool isWindow(platform::WindowId w) override { return windows.count(w) > 0; }
  void requestActivate(platform::WindowId w) override {
    activations.push_back(w);
    // The activation takes effect at once, so code that polls for the active window finds the
    // requested one at its next look.
    active = w;
  }
  std::string windowClass(platform::WindowId) override { return "Cls"; }
  std::string windowTitle(platform::WindowId) override { return "Title"; }
  bool anyKeyDown() override { return keysDown; }
  bool sendCtrlV() override {
    ++ctrlV;
    // The text is copied at this moment because the clipboard is restored afterwards, and a check
    // at the end of the round could no longer see what was pasted.
    clipboardAtCtrlV = QGuiApplication::clipboard()->text().toStdString();
    pasted.push_back(clipboardAtCtrlV);
    return true;
  }
  // The handler is just stored; the fake does not report a clipboard read by itself, so the rounds
  // below have to finish without such a report.
  void setClipboardReadHandler(std::function<void()> h) override { read = std::move(h); }
  platform::WindowId active = 0;
  bool keysDown = false;
  std::set<platform::WindowId> windows;
  std::vector<platform::WindowId> activations;
  int ctrlV = 0;
  std::string clipboardAtCtrlV;
  std::vector<std::string> pasted;  // the clipboard's text at each Ctrl+V
  std::function<void()> read;
};

}  // namespace

TEST(CanonicalHotkey, PayloadFields) {
  // The reader looks for the field in its compact form, so a space after the colon gives an empty
  // result, as a missing field does. Escapes are decoded, text without a closing quote is returned
  // up to its end, and a lone backslash at the end is kept.
  struct Case { const char* payload; const char* field; std::string out; } cases[] = {
      {R"({"text":"你好 world","html":"","phraseId":"p1"})", "text", "你好 world"},
      {R"({"text":"a\"b\\c\nd","html":""})", "text", "a\"b\\c\nd"},
      {R"({"text":"x","html":"<b>y</b>"})", "html", "<b>y</b>"},
      {R"({"html":"","phraseId":"1"})", "text", ""},
      {R"({"text": "spaced"})", "text", ""},
      {R"({"text":"open)", "text", "open"},
      {"{\"text\":\"end\\", "text", "end\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractPayloadField(c.payload, c.field), c.out) << c.payload;
}

TEST(CfHtml, HeaderOffsetsCountTheBlock) {
  const std::string block = BuildCfHtml("abc");
  // The sum for "abc": 119 bytes of header, 12 of opening tags, 20 of start marker, 3 of text, 18
  // of end marker and 14 of closing tags make 186.
  EXPECT_EQ(block.size(), 186u);
  // The fragment offsets take in both markers: 131 is where the start marker begins and 172 is
  // just past the end marker. The numbers are padded to ten digits, so the header's length does
  // not depend on their values.
  EXPECT_EQ(block.substr(0, 119),
            "Format:HTML Format\nVersion:0.9\nStartHTML:0000000119\nEndHTML:0000000186\n"
            "StartFragment:0000000131\nEndFragment:0000000172\n");
  EXPECT_EQ(block.substr(119, 12), "<html><body>");
  EXPECT_EQ(block.substr(131, 20), "<!--StartFragment-->");
  EXPECT_EQ(block.substr(172 - 18, 18), "<!--EndFragment-->");
  const std::string chinese = BuildCfHtml("你好");  // bytes, not characters
  // Without "abc" the block has 186 - 3 = 183 bytes, and each of the two characters takes three
  // bytes in UTF-8, which gives 189.
  EXPECT_EQ(chinese.size(), 183u + 6u);
}

// Runs the service over the fake grabber and records its three callbacks: failed registrations,
// phrase presses as "hotkey|payload", and screenshot presses.
class HotkeyServiceTest : public ::testing::Test {
 protected:
  HotkeyServiceTest()
      : service(&grabber, {[this](HotkeyKind k, const std::string& c) { failed.push_back({k, c}); },
                           [this](const std::string& c, const std::string& p) { phrases.push_back(c + "|" + p); },
                           [this](const std::string& c) { shots.push_back(c); }}) {}
  FakeGrabber grabber;
  std::vector<std::pair<HotkeyKind, std::string>> failed;
  std::vector<std::string> phrases, shots;
  // Declared after the grabber and the lists, so it is built after them and destroyed before them;
  // it holds a pointer to the grabber and callbacks that write to the lists.
  HotkeyService service;
  using R = HotkeyService::RegisterResult;
};

TEST_F(HotkeyServiceTest, SameCombinationOnBothKindsIsRefused) {
  EXPECT_EQ(service.registerHotkey(HotkeyKind::Phrase, "ctrl+shift+a", "{}"), R::Registered);
  // Another spelling of the same keys on the other kind.
  EXPECT_EQ(service.registerHotkey(HotkeyKind::Screenshot, "shift+ctrl+a"), R::Refused);
  // The app is told the kind and the spelling it asked for, not a normalised form, so it can match
  // the failure to its own setting.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, HotkeyKind::Screenshot);
  EXPECT_EQ(failed[0].second, "shift+ctrl+a");
  EXPECT_EQ(grabber.grabbed.size(), 1u);
  // A refusal by the system goes to the app too; nothing is stored.
  grabber.foreign.insert({kModAlt, 0x42});
  // The pair put into the foreign set above, kModAlt with 0x42, is what "alt+b" is parsed to, so
  // the fake grabber refuses it.
  EXPECT_EQ(service.registerHotkey(HotkeyKind::Phrase, "alt+b", "{}"), R::Refused);
  EXPECT_EQ(failed.back().second, "alt+b");
  EXPECT_FALSE(service.idOf(HotkeyKind::Phrase, "alt+b"));
}

TEST_F(HotkeyServiceTest, ReRegistrationReplacesAndIdsAreNotReused) {
  service.registerHotkey(HotkeyKind::Phrase, "ctrl+q", "old");
  service.registerHotkey(HotkeyKind::Phrase, "ctrl+q", "new");
  // Read after the second registration, so this is the id of the hotkey that carries the "new"
  // payload.
  const int id = *service.idOf(HotkeyKind::Phrase, "ctrl+q");
  // The earlier grab has to be released on replacement, otherwise two ids would hold the same
  // keys.
  EXPECT_EQ(grabber.grabbed.size(), 1u);
  grabber.press(id);
  EXPECT_EQ(phrases, std::vector<std::string>{"ctrl+q|new"});
  // A screenshot hotkey with another string is untouched by unregisterAll of phrases.
  service.registerHotkey(HotkeyKind::Screenshot, "alt+f1");
  service.unregisterAll(HotkeyKind::Phrase);
  EXPECT_FALSE(service.idOf(HotkeyKind::Phrase, "ctrl+q"));
  ASSERT_TRUE(service.idOf(HotkeyKind::Screenshot, "alt+f1"));
  grabber.press(*service.idOf(HotkeyKind::Screenshot, "alt+f1"));
  EXPECT_EQ(shots, std::vector<std::string>{"alt+f1"});
  // Ids are never reused.
  EXPECT_EQ(service.registerHotkey(HotkeyKind::Screenshot, "alt+f1"), R::Registered);
  // The first registration of "alt+f1" came after this id was given out. If the ids go up by one
  // and id is 2, that registration had 3, so the new one must be at least 4.
  EXPECT_GT(*service.idOf(HotkeyKind::Screenshot, "alt+f1"), id + 1);
  // A press that was still on its way when its hotkey was removed has to find nothing, rather than
  // set off a newer hotkey under the same number.
  grabber.press(id);  // the old id is no longer live
  EXPECT_EQ(phrases.size(), 1u);
}

TEST_F(HotkeyServiceTest, SuspendsNestAndResumeRestoresOldIds) {
  service.registerHotkey(HotkeyKind::Phrase, "ctrl+1", "p");
  service.registerHotkey(HotkeyKind::Screenshot, "ctrl+2");
  const int phraseId = *service.idOf(HotkeyKind::Phrase, "ctrl+1");
  service.SuspendHotkeys();
  service.SuspendHotkeys();
  // Suspending releases the keys at the grabber, so other programs can receive them, while the
  // service keeps its registrations.
  EXPECT_TRUE(grabber.grabbed.empty());
  // Registered while suspended: grabbed at the last resume.
  EXPECT_EQ(service.registerHotkey(HotkeyKind::Phrase, "ctrl+3", "q"), R::Registered);
  EXPECT_TRUE(grabber.grabbed.empty());
  service.ResumeHotkeys();
  EXPECT_TRUE(grabber.grabbed.empty()) << "one resume after two suspends keeps hotkeys off";
  EXPECT_FALSE(service.isGrabbed(phraseId));
  service.ResumeHotkeys();
  // The two hotkeys from before the suspends and "ctrl+3", which was registered in between.
  EXPECT_EQ(grabber.grabbed.size(), 3u);
  // The id read before the suspends is still valid, so hotkeys are grabbed again under their own
  // ids.
  EXPECT_TRUE(service.isGrabbed(phraseId));
  // A resume too many changes nothing; a combination taken meanwhile is dropped.
  service.ResumeHotkeys();
  // The depth stops at 0. If it fell to -1, the next suspend would bring it to 0 and not count as
  // a suspend.
  EXPECT_EQ(service.suspendDepth(), 0);
  service.SuspendHotkeys();
  // Another client takes "ctrl+2" (0x32 is the key for the digit 2) while the hotkeys are
  // released, so the service cannot get it back at the resume.
  grabber.foreign.insert({kModControl, 0x32});
  service.ResumeHotkeys();
  // The lost hotkey is removed from the service as well, not kept as registered but dead; the
  // other two are grabbed again.
  EXPECT_FALSE(service.idOf(HotkeyKind::Screenshot, "ctrl+2"));
  EXPECT_EQ(grabber.grabbed.size(), 2u);
}

namespace {

// The app's end of the hotkey channels.
struct AppSide {
  // Joins two messengers in the same process: the handlers here listen on the engine side, and the
  // host's channels are built on the host side.
  engine::MessengerLink link;
  std::unique_ptr<engine::MethodChannel> hotkey, shot;
  std::vector<std::string> registerFailed;
  std::vector<std::string> beforePaste;
  // How the app answers beforePaste: "success", "error", "notImplemented", "silent".
  std::string answer = "success";
  // Put on the clipboard before the app answers; when empty, the payload that the host placed
  // there stays.
  std::string writeOnAnswer;  // the app's final clipboard content
  AppSide() {
    hotkey = std::make_unique<engine::MethodChannel>(link.engineSide(), wire::kChannel);
    shot = std::make_unique<engine::MethodChannel>(link.engineSide(), wire::kScreenshotChannel);
    hotkey->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      // An argument that is no string is recorded as an empty one, so a wrong type shows up as a
      // mismatch in the recorded list.
      const std::string arg = call.arguments.is<std::string>() ? *call.arguments.getIf<std::string>() : "";
      if (call.method == wire::kRegisterFailed) {
        registerFailed.push_back(arg);
        r->success();
      } else if (call.method == wire::kBeforePaste) {
        beforePaste.push_back(arg);
        // The write comes before the answer because the host goes on with the paste once it has
        // the success, and the final text must be there by then.
        if (!writeOnAnswer.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(writeOnAnswer));
        if (answer == "success") r->success();
        else if (answer == "error") r->error("boom", "trigger failed");
        else if (answer == "notImplemented") r->notImplemented();
        else silent.push_back(std::move(r));
      }
    });
    // Failures of the screenshot channel go into the same list with a "shot:" prefix, so a test
    // can see which channel was told.
    shot->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method == wire::kRegisterFailed) registerFailed.push_back("shot:" + *call.arguments.getIf<std::string>());
      r->success();
    });
  }
  // Goes through the helper that runs events until the answer is there, and that turns errors and
  // unknown methods into maps which can be compared.
  EncodableValue call(const std::string& channel, const std::string& method, EncodableValue args = {}) {
    return hosttest::invoke(link.engineSide(), channel, method, std::move(args));
  }
  // Keeps the unanswered results alive, so a test can hold a call open and answer it after the
  // host has stopped waiting.
  std::vector<std::unique_ptr<engine::MethodResult>> silent;
};

// The same map that the invoke helper returns for an error answer with this code.
EncodableValue err(const char* code) { return EncodableValue(EncodableMap{{"error", code}}); }

// Short waits, so that a round which has to run into a timeout still ends quickly. The wait for
// the app's answer, 200 ms, is the longest of them.
PasteInjector::Timings fastTimings() {
  PasteInjector::Timings t;
  t.answerTimeoutMs = 200;
  t.activationPollMs = 1;
  t.beforeKeysMs = 1;
  t.readTimeoutMs = 50;
  t.readGraceMs = 1;
  t.releasePollMs = 1;
  return t;
}

}  // namespace

TEST(HotkeyChannels, AnswersAndErrors) {
  AppSide app;
  auto grabber = std::make_unique<FakeGrabber>();
  // The channels take ownership of the grabber; this plain pointer is for looking into it and is
  // valid while they exist.
  FakeGrabber* g = grabber.get();
  HotkeyChannels channels(app.link.hostSide(), std::move(grabber), nullptr, fastTimings());
  const EncodableValue ni(EncodableMap{{"notImplemented", true}});
  // The cases run in order and build on each other: "ctrl+k" is taken by the phrase channel, so
  // the screenshot channel gets false for it, and two suspends with one resume leave the hotkeys
  // suspended after the loop.
  struct Case { const char* channel; const char* method; EncodableValue args; EncodableValue answer; } cases[] = {
      {wire::kChannel, wire::kRegister, EncodableValue(), err("bad_args")},
      {wire::kChannel, wire::kRegister, EncodableValue(EncodableMap{{"canonical", ""}}), err("bad_args")},
      {wire::kChannel, wire::kRegister, EncodableValue(EncodableMap{{"canonical", 5}}), err("bad_args")},
      {wire::kChannel, wire::kRegister, EncodableValue(EncodableMap{{"canonical", "ctrl+tab"}}), err("bad_args")},
      {wire::kChannel, wire::kRegister, EncodableValue(EncodableMap{{"canonical", "ctrl+k"}, {"payload", "{}"}}), true},
      {wire::kScreenshotChannel, wire::kRegister, EncodableValue(EncodableMap{{"canonical", "ctrl+k"}}), false},
      {wire::kScreenshotChannel, wire::kRegister, EncodableValue(EncodableMap{{"canonical", "alt+s"}}), true},
      {wire::kChannel, wire::kUnregister, EncodableValue(EncodableMap{{"canonical", "ctrl+zz"}}), false},
      {wire::kChannel, "Register", EncodableValue(), ni},
      {wire::kKeyboardChannel, wire::kSuspendHotkeys, EncodableValue(), false},
      {wire::kKeyboardChannel, wire::kSuspendHotkeys, EncodableValue(), false},
      {wire::kKeyboardChannel, wire::kResumeHotkeys, EncodableValue(), false},
      {wire::kKeyboardChannel, "pause", EncodableValue(), ni},
  };
  for (auto& c : cases) {
    EXPECT_EQ(app.call(c.channel, c.method, c.args), c.answer) << c.channel << " " << c.method;
  }
  // The refusal reaches the app as a separate call from the host, which may arrive later than the
  // answer to the registration, so the check waits for it.
  EXPECT_SOON_EQ(app.registerFailed, std::vector<std::string>{"shot:ctrl+k"});
  EXPECT_TRUE(g->grabbed.empty()) << "still suspended once";
  app.call(wire::kKeyboardChannel, wire::kResumeHotkeys);
  // The second resume ends the suspension and grabs the two accepted hotkeys, "ctrl+k" and
  // "alt+s".
  EXPECT_EQ(g->grabbed.size(), 2u);
  app.call(wire::kScreenshotChannel, wire::kUnregisterAll);
  // Unregistering everything on the screenshot channel removes "alt+s" and leaves the phrase
  // hotkey alone.
  EXPECT_EQ(g->grabbed.size(), 1u);
}

// Drives whole paste rounds: a press on the fake grabber, the question to the app, Ctrl+V on the
// fake keys and the return of the clipboard. Each test starts with one registered phrase, window 9
// active and "ORIG" on the clipboard.
class PasteRounds : public ::testing::Test {
 protected:
  void SetUp() override {
    auto grabber = std::make_unique<FakeGrabber>();
    grabber_ = grabber.get();
    auto keys = std::make_unique<FakeKeys>();
    keys_ = keys.get();
    keys_->windows = {7, 9};
    keys_->active = 9;  // the target
    channels_ = std::make_unique<HotkeyChannels>(app_.link.hostSide(), std::move(grabber), std::move(keys), fastTimings());
    ASSERT_EQ(app_.call(wire::kChannel, wire::kRegister,
                        EncodableValue(EncodableMap{{"canonical", "ctrl+alt+v"},
                                                    {"payload", R"({"text":"你好 world","html":"","phraseId":"1"})"}})),
              EncodableValue(true));
    QGuiApplication::clipboard()->setText("ORIG");
  }
  // Presses the hotkey and waits until its round is over; whether Ctrl+V was sent.
  bool pressAndWait() {
    bool done = false, pasted = false;
    // Connected before the press, so the end of the round cannot be missed.
    auto c = QObject::connect(&channels_->pasteInjector(), &PasteInjector::roundFinished, [&](bool p) {
      done = true;
      pasted = p;
    });
    // The map is ordered by id, so this presses the oldest grabbed hotkey, which is the one from
    // SetUp.
    grabber_->press(grabber_->grabbed.begin()->first);
    EXPECT_TRUE(testutil::waitUntil([&] { return done; }));
    // The lambda refers to local variables of this method, so it must be gone before the method
    // returns; a later round would write through dead references.
    QObject::disconnect(c);
    return pasted;
  }
  // Declared before the channels, so it outlives them on destruction; they are attached to the
  // host side of its link.
  AppSide app_;
  FakeGrabber* grabber_ = nullptr;
  FakeKeys* keys_ = nullptr;
  std::unique_ptr<HotkeyChannels> channels_;
};

TEST_F(PasteRounds, SuccessReactivatesPastesAndRestores) {
  keys_->active = 9;
  // The focus moved away before the answer: the target comes back first.
  app_.writeOnAnswer = "final phrase";
  // The paste target is the window that is active at the press, 9; the switch to 7 on the next
  // line must not redirect the paste.
  grabber_->press(grabber_->grabbed.begin()->first);
  keys_->active = 7;
  bool pasted = false, done = false;
  QObject::connect(&channels_->pasteInjector(), &PasteInjector::roundFinished, [&](bool p) { pasted = p, done = true; });
  ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
  EXPECT_TRUE(pasted);
  EXPECT_EQ(keys_->activations, std::vector<platform::WindowId>{9});
  EXPECT_EQ(keys_->ctrlV, 1);
  // The app's own text is pasted, not the payload from the registration, which was on the
  // clipboard before the app answered.
  EXPECT_EQ(keys_->clipboardAtCtrlV, "final phrase");
  // The saved content dates from before the payload was placed, so neither the payload nor the
  // app's text is left behind.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ORIG");
  EXPECT_EQ(app_.beforePaste, std::vector<std::string>{"ctrl+alt+v"});
}

TEST_F(PasteRounds, PayloadIsOnTheClipboardWhileTheAppIsAsked) {
  app_.answer = "silent";
  grabber_->press(grabber_->grabbed.begin()->first);
  ASSERT_TRUE(testutil::waitUntil([&] { return !app_.silent.empty(); }));
  // This has to be looked at while the question is still open: after the 200 ms limit the round
  // ends and the old content returns.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "你好 world");
  // No answer in time: nothing typed, the clipboard comes back; a late answer is ignored.
  ASSERT_TRUE(testutil::waitUntil([&] { return channels_->pasteInjector().pendingRounds() == 0; }));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ORIG");
  // Answers the call that the host has already given up on; the round is closed, so this success
  // must not start the typing.
  app_.silent.front()->success();
  testutil::drainEvents();
  EXPECT_EQ(keys_->ctrlV, 0);
}

TEST_F(PasteRounds, RefusalsTypeNothingAndRestore) {
  for (const char* answer : {"error", "notImplemented"}) {
    app_.answer = answer;
    // Set afresh for each answer, so a clipboard left wrong by the first pass cannot affect the
    // second.
    QGuiApplication::clipboard()->setText("ORIG");
    EXPECT_FALSE(pressAndWait()) << answer;
    EXPECT_EQ(keys_->ctrlV, 0) << answer;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ORIG") << answer;
  }
}

TEST_F(PasteRounds, CtrlVWaitsUntilTheHotkeyIsReleased) {
  // Ctrl+V sent while the user still holds the hotkey would mix with the held keys, so the round
  // has to wait for their release.
  keys_->keysDown = true;
  bool done = false;
  QObject::connect(&channels_->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { done = true; });
  grabber_->press(grabber_->grabbed.begin()->first);
  // The condition is never true, so this is a pause of 100 ms during which events run, long
  // against the release poll of 1 ms.
  testutil::waitUntil([] { return false; }, 100);
  EXPECT_EQ(keys_->ctrlV, 0);
  EXPECT_FALSE(done);
  keys_->keysDown = false;
  ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
  EXPECT_EQ(keys_->ctrlV, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ORIG");
}

TEST_F(PasteRounds, ClosedTargetStillPastesWithoutActivation) {
  // Window 9 no longer exists and no window is active, so there is nothing to bring to the front;
  // the keys are sent all the same.
  keys_->windows.erase(9);
  keys_->active = 0;
  EXPECT_TRUE(pressAndWait());
  EXPECT_TRUE(keys_->activations.empty());
  EXPECT_EQ(keys_->ctrlV, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ORIG");
}

// Presses that come while a paste runs: each phrase is pasted once, in the order of
// the presses, and the clipboard the user had before the first comes back after the
// last, whatever the app answers.
TEST_F(PasteRounds, PressesDuringAPasteWaitTheirTurnAndTheFirstSavedClipboardComesBack) {
  // Adds a second phrase beside the one from SetUp, so that presses of two different hotkeys can
  // overlap.
  ASSERT_EQ(app_.call(wire::kChannel, wire::kRegister,
                      EncodableValue(EncodableMap{{"canonical", "ctrl+alt+w"},
                                                  {"payload", R"({"text":"second","html":"","phraseId":"2"})"}})),
            EncodableValue(true));
  int first = 0, second = 0;
  // The ids are found by key: a letter's virtual key is its capital letter, so 'V' marks the
  // hotkey from SetUp and the other entry is "ctrl+alt+w".
  for (const auto& [id, combo] : grabber_->grabbed) (combo.virtualKey == 'V' ? first : second) = id;
  ASSERT_NE(first, second);
  for (const char* answer : {"success", "error"}) {
    SCOPED_TRACE(answer);
    app_.answer = answer;
    keys_->pasted.clear();
    app_.beforePaste.clear();
    QGuiApplication::clipboard()->setText("ORIG");
    int finished = 0;
    auto c = QObject::connect(&channels_->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { ++finished; });
    // No events run between the three presses, so the second and third arrive before the first
    // round has had the chance to finish.
    grabber_->press(first);
    grabber_->press(second);
    grabber_->press(first);
    ASSERT_TRUE(testutil::waitUntil([&] { return finished == 3; }));
    QObject::disconnect(c);
    testutil::drainEvents();
    // The second press of the same hotkey is a round of its own and is not merged with the first.
    EXPECT_EQ(app_.beforePaste, (std::vector<std::string>{"ctrl+alt+v", "ctrl+alt+w", "ctrl+alt+v"}));
    if (std::string(answer) == "success")
      EXPECT_SOON_EQ(keys_->pasted, (std::vector<std::string>{"你好 world", "second", "你好 world"}));
    else
      EXPECT_TRUE(keys_->pasted.empty());
    // If each waiting round saved the clipboard at its press, the later ones would save the phrase
    // of the running round and bring that back in place of "ORIG".
    EXPECT_SOON_EQ(QGuiApplication::clipboard()->text(), "ORIG");
    EXPECT_EQ(channels_->pasteInjector().pendingRounds(), 0u);
  }
}

TEST_F(PasteRounds, EveryFormatComesBack) {
  // The clipboard takes ownership of this object in setMimeData, so the test does not delete it.
  auto* data = new QMimeData;
  data->setText("ORIG");
  data->setHtml("<i>ORIG</i>");
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  data->setData("application/x-custom", QByteArray("\x00\x01\x02", 3));
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_TRUE(pressAndWait());
  // Fetched again after the round: the object set above may have been replaced when the payload
  // went onto the clipboard.
  const QMimeData* back = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(back->text(), "ORIG");
  EXPECT_EQ(back->html(), "<i>ORIG</i>");
  EXPECT_EQ(back->data("application/x-custom"), QByteArray("\x00\x01\x02", 3));
}

namespace {

// Each call gets a link and a channel of its own, so the clipboard alone carries state from one
// call to the next. The channel is held in a variable to stay alive until the answer has come.
EncodableValue clipCall(const std::string& method, EncodableValue args = {}) {
  engine::MessengerLink link;
  auto ch = CreateClipboardChannel({link.hostSide()});
  return hosttest::invoke(link.engineSide(), vorlenta::channels::clipboard::kChannel, method, std::move(args));
}

}  // namespace

TEST(ClipboardChannel, WriteHtml) {
  // The answer depends on the text alone: with empty text it is false, although the HTML is still
  // written. With both empty the old content is cleared as well.
  struct Case { const char* text; const char* html; bool answer; const char* plain; const char* htmlOut; } cases[] = {
      {"t", "<b>h</b>", true, "t", "<b>h</b>"},
      {"only text", "", true, "only text", ""},
      {"", "<b>h</b>", false, "", "<b>h</b>"},
      {"", "", false, "", ""},
  };
  for (const auto& c : cases) {
    // Known content that no case writes, so a call that left the clipboard untouched would fail
    // the comparison.
    QGuiApplication::clipboard()->setText("before");
    EXPECT_EQ(clipCall("writeHtml", EncodableValue(EncodableMap{{"text", c.text}, {"html", c.html}})),
              EncodableValue(c.answer))
        << c.text << "|" << c.html;
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(d ? d->text() : QString(), QString(c.plain));
    EXPECT_EQ(d && d->hasHtml() ? d->html() : QString(), QString(c.htmlOut));
  }
  EXPECT_EQ(clipCall("readNothing"), EncodableValue(EncodableMap{{"notImplemented", true}}));
}

TEST(ClipboardChannel, ImagesAsPng) {
  QGuiApplication::clipboard()->setText("text only");
  // A clipboard without an image is answered with false and not with an error.
  EXPECT_EQ(clipCall("readImagePng"), EncodableValue(false));
  // A half-transparent image goes on white; read back it is an opaque PNG.
  QImage src(3, 2, QImage::Format_ARGB32);
  // All pixels start fully transparent and one corner is made opaque red, so one image shows both
  // that colours are kept and that transparency turns white.
  src.fill(Qt::transparent);
  src.setPixel(0, 0, qRgba(255, 0, 0, 255));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  src.save(&buf, "PNG");
  ASSERT_TRUE(platform::CopyPngToClipboard(std::vector<uint8_t>(png.begin(), png.end())));
  const EncodableValue answer = clipCall("readImagePng");
  ASSERT_TRUE(answer.is<std::string>());
  // The answer is the PNG as Base64 text, so it is decoded first and then read as an image.
  const QImage back = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(*answer.getIf<std::string>())), "PNG");
  // The size is asserted first because a failed decode gives a null image, in which the pixel
  // positions below do not exist.
  ASSERT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixel(0, 0), qRgba(255, 0, 0, 255));
  // This corner was transparent in the source and must come back as white with full alpha.
  EXPECT_EQ(back.pixel(2, 1), qRgba(255, 255, 255, 255));
  // Bytes that are no image go on unchanged; nothing at all is refused.
  const std::vector<uint8_t> junk{'n', 'o', 't', 'p', 'n', 'g'};
  // Success here means that the bytes were placed under "image/png", not that they could be
  // decoded.
  EXPECT_TRUE(platform::CopyPngToClipboard(junk));
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("image/png"), QByteArray("notpng"));
  EXPECT_FALSE(platform::CopyPngToClipboard({}));
}
