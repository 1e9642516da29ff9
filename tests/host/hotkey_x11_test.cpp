// Global hotkeys on a real X server with a window manager: grabs refused when
// another client holds them, presses with the lock keys on, a held key pasting once,
// and the whole paste into another program's text field with the user's clipboard
// (seeded and read back by xclip) coming back afterwards.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <functional>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "common/channels/clipboard.h"
#include "host/channels/clipboard_channel.h"
#include "host/channels/hotkey_channels.h"
#include "host/host_main_window.h"
#include "host/native_log.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/hotkey_grabber.h"
#include "host/platform/key_injector.h"
#include "host/platform/linux/x11_clipboard_reader.h"
#include "clip_owner.h"
#include "host_test_util.h"
#include "support/x11_test_util.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::hotkey;

namespace {

using cliptest::askPicture;
using cliptest::ClipOwner;
using cliptest::clipboardAs;
using cliptest::pictureSize;
using x11test::ForeignGrab;
using x11test::run;

void key(const char* combo) { run("xdotool", {"key", combo}); }

struct AppSide {
  engine::MessengerLink link;
  std::unique_ptr<engine::MethodChannel> hotkey;
  std::vector<std::string> registerFailed;
  int beforePaste = 0;
  bool answerError = false;
  bool holdAnswer = false;                    // beforePaste's answer waits in `held`
  std::unique_ptr<engine::MethodResult> held;
  AppSide() {
    hotkey = std::make_unique<engine::MethodChannel>(link.engineSide(), wire::kChannel);
    hotkey->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method == wire::kRegisterFailed) registerFailed.push_back(*call.arguments.getIf<std::string>());
      if (call.method == wire::kBeforePaste) ++beforePaste;
      if (call.method == wire::kBeforePaste && holdAnswer) held = std::move(r);
      else if (call.method == wire::kBeforePaste && answerError) r->error("failed", "trigger failed");
      else r->success();
    });
  }
  EncodableValue registerPhrase(const std::string& canonical, const std::string& payload) {
    return hosttest::invoke(link.engineSide(), wire::kChannel, wire::kRegister,
                            EncodableValue(EncodableMap{{"canonical", canonical}, {"payload", payload}}));
  }
};

// The host's channels whose clipboard save has time to spare for a large read on a
// crowded machine: what comes back must not hang on the machine's speed. (The bounds
// themselves: an owner that never answers costs one `waitMs`.)
std::unique_ptr<HotkeyChannels> channelsWithRoomySnapshot(AppSide& app, int waitMs = 30000) {
  PasteInjector::Timings timings;
  timings.snapshotWaitMs = waitMs;
  timings.snapshotTimeMs = 120000;
  return std::make_unique<HotkeyChannels>(app.link.hostSide(), platform::createHotkeyGrabber(),
                                          platform::createKeyInjector(), timings);
}

// The host log's lines written since construction.
class HostLog {
 public:
  HostLog() : start_(QFileInfo(nativeLogPath()).size()) {}
  QByteArray since() const {
    QFile f(nativeLogPath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(start_)) return {};
    return f.readAll();
  }

 private:
  qint64 start_;
};

class HotkeyX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X11 test display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty() || QStandardPaths::findExecutable("xclip").isEmpty())
      GTEST_SKIP() << "needs xdotool and xclip";
  }
};

}  // namespace

TEST_F(HotkeyX11, GrabHeldByAnotherClientIsRefused) {
  ForeignGrab foreign('k', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  ASSERT_TRUE(foreign.ok());
  AppSide app;
  {
    std::unique_ptr<HotkeyChannels> channels(HotkeyChannels::Create(app.link.hostSide(), nullptr));
    EXPECT_EQ(app.registerPhrase("ctrl+alt+k", "{}"), EncodableValue(false));
    EXPECT_SOON_EQ(app.registerFailed, std::vector<std::string>{"ctrl+alt+k"});
    // Other combinations of the same key are free.
    EXPECT_EQ(app.registerPhrase("ctrl+shift+k", "{}"), EncodableValue(true));
  }
  // Only one of the lock-key variants held by the other client refuses as well.
  auto grabber = platform::createHotkeyGrabber();
  ASSERT_TRUE(grabber);
  ForeignGrab withCaps('m', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK);
  ASSERT_TRUE(withCaps.ok());
  EXPECT_FALSE(grabber->grab(1, {kModControl, 0x4D}));
  EXPECT_TRUE(grabber->grab(2, {kModControl | kModShift, 0x4D}));
}

TEST_F(HotkeyX11, PressesWithLockKeysOnAndHeldKeyOnce) {
  auto grabber = platform::createHotkeyGrabber();
  ASSERT_TRUE(grabber);
  std::vector<int> presses;
  grabber->setPressHandler([&](int id) { presses.push_back(id); });
  ASSERT_TRUE(grabber->grab(5, {kModControl | kModAlt, 0x4A}));  // ctrl+alt+j
  key("ctrl+alt+j");
  ASSERT_TRUE(testutil::waitUntil([&] { return presses.size() == 1; }));
  for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
    key(lock);
    key("ctrl+alt+j");
    key(lock);
  }
  ASSERT_TRUE(testutil::waitUntil([&] { return presses.size() == 3; })) << presses.size();
  // Held down well past the auto-repeat delay: one press.
  run("xdotool", {"keydown", "ctrl+alt+j"});
  testutil::waitUntil([] { return false; }, 1200);
  run("xdotool", {"keyup", "ctrl+alt+j"});
  EXPECT_TRUE(testutil::waitUntil([&] { return presses.size() >= 4; })) << presses.size();
  testutil::waitUntil([] { return false; }, 300);  // and no second one
  EXPECT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses.back(), 5);
  // Released: no more presses.
  grabber->ungrab(5);
  key("ctrl+alt+j");
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_EQ(presses.size(), 4u);
}

TEST_F(HotkeyX11, PhrasePastesIntoAnotherProgramAndClipboardComesBack) {
  QProcess target;
  ASSERT_TRUE(x11test::startPasteTarget(target));
  // The user's clipboard belongs to another program.
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-i"}, nullptr, "ORIG"));

  AppSide app;
  std::unique_ptr<HotkeyChannels> channels(HotkeyChannels::Create(app.link.hostSide(), nullptr));
  ASSERT_EQ(app.registerPhrase("ctrl+alt+p", R"({"text":"你好 world","html":"","phraseId":"1"})"),
            EncodableValue(true));
  int rounds = 0;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { ++rounds; });

  QByteArray typed;
  key("ctrl+alt+p");
  ASSERT_TRUE(testutil::waitUntil([&] {
    typed += target.readAllStandardOutput();
    return typed.contains("你好 world");
  }, 60000)) << typed.constData();
  ASSERT_TRUE(testutil::waitUntil([&] { return rounds == 1; }));
  QByteArray clip;
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-o"}, &clip));
  EXPECT_EQ(clip, "ORIG");

  // Held down: the paste waits for the keys to come up (the grab would take the
  // Ctrl+V, the held Alt would change it) and happens once.
  run("xdotool", {"keydown", "ctrl+alt+p"});
  testutil::waitUntil([] { return false; }, 1000);
  typed += target.readAllStandardOutput();
  EXPECT_EQ(typed.count("你好 world你好 world"), 0) << typed.constData();
  run("xdotool", {"keyup", "ctrl+alt+p"});
  ASSERT_TRUE(testutil::waitUntil([&] {
    typed += target.readAllStandardOutput();
    return typed.contains("你好 world你好 world");
  }, 60000)) << typed.constData();
  ASSERT_TRUE(testutil::waitUntil([&] { return rounds == 2; }));
  testutil::waitUntil([] { return false; }, 300);
  typed += target.readAllStandardOutput();
  EXPECT_FALSE(typed.contains("你好 world你好 world你好 world"));
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-o"}, &clip));
  EXPECT_EQ(clip, "ORIG");

  // The app refuses: nothing typed, the clipboard still the user's.
  app.answerError = true;
  key("ctrl+alt+p");
  ASSERT_TRUE(testutil::waitUntil([&] { return rounds == 3; }));
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_FALSE(target.readAllStandardOutput().contains("你好 world你好 world你好 world"));
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-o"}, &clip));
  EXPECT_EQ(clip, "ORIG");
  EXPECT_EQ(app.beforePaste, 3);

  target.kill();
  target.waitForFinished(3000);
}

// Two presses 15 ms apart, the second while the first paste runs: the phrase is typed
// twice, no more, and the user's own text is on the clipboard afterwards.
TEST_F(HotkeyX11, TwoQuickPressesPasteTwiceAndGiveTheClipboardBack) {
  QProcess target;
  ASSERT_TRUE(x11test::startPasteTarget(target));
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-i"}, nullptr, "ORIG"));

  AppSide app;
  std::unique_ptr<HotkeyChannels> channels(HotkeyChannels::Create(app.link.hostSide(), nullptr));
  ASSERT_EQ(app.registerPhrase("ctrl+alt+8", R"({"text":"PHRASE","html":"","phraseId":"1"})"), EncodableValue(true));
  int rounds = 0;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { ++rounds; });

  run("xdotool", {"key", "--delay", "15", "ctrl+alt+8", "ctrl+alt+8"});
  QByteArray typed;
  ASSERT_TRUE(testutil::waitUntil([&] {
    typed += target.readAllStandardOutput();
    return rounds == 2;
  }, 60000)) << typed.constData();
  testutil::waitUntil([] { return false; }, 300);
  typed += target.readAllStandardOutput();
  // The target prints its whole text at every change: the last line is what it holds.
  const QList<QByteArray> lines = typed.trimmed().split('\n');
  EXPECT_EQ(lines.last(), "PHRASEPHRASE") << typed.constData();
  QByteArray clip;
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-o"}, &clip));
  EXPECT_EQ(clip, "ORIG");
  target.kill();
  target.waitForFinished(3000);
}

TEST_F(HotkeyX11, MainWindowServesTheHotkeyAndClipboardChannels) {
  ASSERT_NE(hosttest::fakeLibrary(), nullptr);
  HostProject project;
  project.library = hosttest::fakeLibrary();
  project.listenForQuitRequests = false;
  auto window = std::make_unique<HostMainWindow>(std::move(project));
  ASSERT_TRUE(window->create("栖木工作台", QPoint(10, 10), QSize(800, 600)));
  engine::Engine& e = *window->mainEngine();
  namespace clip = vorlenta::channels::clipboard;
  EXPECT_EQ(hosttest::appCalls(e, wire::kChannel, wire::kRegister,
                               EncodableValue(EncodableMap{{"canonical", "ctrl+alt+f9"}, {"payload", "{}"}})),
            hosttest::success(true));
  EXPECT_EQ(hosttest::appCalls(e, wire::kScreenshotChannel, wire::kRegister,
                               EncodableValue(EncodableMap{{"canonical", "alt+ctrl+f9"}})),
            hosttest::success(false));
  EXPECT_EQ(hosttest::appCalls(e, wire::kKeyboardChannel, wire::kSuspendHotkeys), hosttest::success(false));
  EXPECT_EQ(window->hotkeys()->service().suspendDepth(), 1);
  EXPECT_EQ(hosttest::appCalls(e, clip::kChannel, clip::kWriteHtml,
                               EncodableValue(EncodableMap{{"text", "t"}, {"html", "<b>t</b>"}})),
            hosttest::success(true));
  window.reset();
}

TEST_F(HotkeyX11, ClipboardOwnerThatNeverAnswersDoesNotStopThePaste) {
  // Another client owns the clipboard and never serves a request.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
  ASSERT_NE(a, nullptr);
  xcb_set_selection_owner(c, w, a->atom, XCB_CURRENT_TIME);
  free(a);
  xcb_flush(c);
  testutil::waitUntil([] { return false; }, 200);

  AppSide app;
  std::unique_ptr<HotkeyChannels> channels(HotkeyChannels::Create(app.link.hostSide(), nullptr));
  bool finished = false;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { finished = true; });
  channels->pasteInjector().press("ctrl+alt+p", R"({"text":"after a dead owner","html":""})");
  ASSERT_TRUE(testutil::waitUntil([&] { return finished; }));
  EXPECT_EQ(app.beforePaste, 1);
  // Nothing could be saved: the phrase stays on the clipboard.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "after a dead owner");
  xcb_disconnect(c);
}

// A press saves the user's clipboard while its keys wait, within its own bound of 1 s for
// each answer: an owner 1.5 s late is not waited for (an editor's paste waits for it), the
// press goes on without the save, and the phrase stays on the clipboard.
TEST_F(HotkeyX11, APressKeepsItsOwnShorterBoundForASlowOwner) {
  ClipOwner owner;
  ASSERT_TRUE(owner.start({"late", "1500", "text"}));
  AppSide app;
  std::unique_ptr<HotkeyChannels> channels(HotkeyChannels::Create(app.link.hostSide(), nullptr));
  bool finished = false;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { finished = true; });
  channels->pasteInjector().press("ctrl+alt+p", R"({"text":"phrase","html":""})");
  ASSERT_TRUE(testutil::waitUntil([&] { return finished; }, 60000));
  EXPECT_EQ(app.beforePaste, 1);
  EXPECT_EQ(owner.asked(), QList<QByteArray>{"TARGETS"}) << "the list came after the bound";
  EXPECT_EQ(clipboardAs("UTF8_STRING"), "phrase");
}

TEST_F(HotkeyX11, LargeImageOnTheClipboardComesBack) {
  // About 50 MB of image/png (contents do not matter to the clipboard) held by xclip.
  QByteArray big(50 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator gen(7);
  gen.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(big);
  file.flush();
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", file.fileName()}));

  AppSide app;
  std::unique_ptr<HotkeyChannels> channels = channelsWithRoomySnapshot(app);
  bool finished = false;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { finished = true; });
  channels->pasteInjector().press("ctrl+alt+p", R"({"text":"x","html":""})");
  ASSERT_TRUE(testutil::waitUntil([&] { return finished; }, 150000));
  // The clipboard offers the picture again to other programs, and what it holds is the
  // picture byte for byte. (Another program's read of 50 MB goes in pieces whose pace the
  // toolkit bounds by time, which a loaded machine can miss: the bytes are read here.)
  QByteArray targets;
  ASSERT_TRUE(run("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"}, &targets));
  EXPECT_TRUE(targets.contains("image/png")) << targets.constData();
  const QMimeData* held = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(held, nullptr);
  const QByteArray back = held->data(QStringLiteral("image/png"));
  EXPECT_EQ(back.size(), big.size());
  EXPECT_TRUE(back == big);
}


// The user's clipboard, held by another program, is saved before a phrase paste within
// its bounds and comes back after it: a picture is read in one encoding and offered
// again in all, a target above the bound is never read to its end, and an owner that
// answers nothing, or only its list of targets, costs the paste one time bound.
TEST_F(HotkeyX11, SavedClipboardComesBackWithinItsBounds) {
  constexpr qint64 kOver = 80ll * 1024 * 1024;
  struct Case {
    const char* name;
    QStringList args;
    QByteArray text;                  // the text on the clipboard after the paste
    std::vector<const char*> offered;  // targets the clipboard offers again
    std::vector<const char*> absent;   // and does not
    bool pasted = true;                // Ctrl+V sent
  } cases[] = {
      {"text", {"text"}, "ORIG 原文", {"UTF8_STRING", "STRING", "text/plain"}, {}},
      {"picture", {"picture", "1200", "900"}, "caption",
       {"image/png", "image/bmp", "image/x-portable-pixmap", "image/jpeg"}, {}},
      {"above the bound, size announced", {"big", QString::number(kOver), "hint"}, "caption", {}, {"application/x-big"}},
      {"above the bound, size not announced", {"big", QString::number(kOver), "nohint"}, "caption", {},
       {"application/x-big"}},
      {"never answers", {"silent"}, "phrase", {}, {}},
      {"answers the list only", {"listonly"}, "phrase", {}, {"application/x-a"}},
      // Takes the clipboard back from the phrase before Ctrl+V: Ctrl+V would paste its text.
      {"takes the clipboard back", {"keep"}, "ORIG 原文", {"UTF8_STRING"}, {}, false},
  };
  AppSide app;
  std::unique_ptr<HotkeyChannels> channels = channelsWithRoomySnapshot(app, 3000);
  int rounds = 0;
  bool pasted = false;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool p) { ++rounds, pasted = p; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipOwner owner;
    ASSERT_TRUE(owner.start(c.args));
    const int before = rounds;
    app.holdAnswer = !c.pasted;
    channels->pasteInjector().press("ctrl+alt+p", R"({"text":"phrase","html":""})");
    if (app.holdAnswer) {
      ASSERT_TRUE(testutil::waitUntil([&] { return app.held && owner.lines().contains("owned"); }));
      app.held->success();
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return rounds == before + 1; }, 60000));
    EXPECT_EQ(pasted, c.pasted);
    EXPECT_EQ(clipboardAs("UTF8_STRING"), c.text);
    const QByteArray targets = clipboardAs("TARGETS");
    for (const char* t : c.offered) EXPECT_TRUE(targets.contains(t)) << t << " in " << targets.constData();
    for (const char* t : c.absent) EXPECT_FALSE(targets.contains(t)) << t << " in " << targets.constData();
    const QList<QByteArray> asked = owner.asked();
    if (std::string(c.name) == "picture") {
      // One encoding read from the owner; the others are made from it when asked for.
      for (const char* other : {"image/bmp", "image/x-portable-pixmap", "image/jpeg"})
        EXPECT_FALSE(asked.contains(other)) << other;
      const QByteArray png = clipboardAs("image/png");
      EXPECT_EQ(png.size(), owner.figure("size", "image/png"));
      for (const char* t : {"image/png", "image/bmp", "image/jpeg"}) {
        const QImage image = QImage::fromData(t == std::string("image/png") ? png : clipboardAs(t));
        EXPECT_EQ(image.size(), QSize(1200, 900)) << t;
      }
    }
    if (std::string(c.name).starts_with("above")) {
      EXPECT_TRUE(asked.contains("application/x-big"));
      EXPECT_LE(owner.figure("sent", "application/x-big"), qint64(platform::kMaxClipItemBytes) + 256 * 1024);
    }
    if (std::string(c.name) == "answers the list only")
      EXPECT_EQ(asked, (QList<QByteArray>{"TARGETS", "UTF8_STRING"}));
    if (std::string(c.name) == "never answers") EXPECT_EQ(asked, QList<QByteArray>{"TARGETS"});
  }
}

namespace {

QByteArray sha1(const std::vector<uint8_t>& bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha1).toHex();
}

const platform::ClipItem* itemOf(const platform::ClipSnapshot& snapshot, const std::string& format) {
  for (const platform::ClipItem& i : snapshot)
    if (i.format == format) return &i;
  return nullptr;
}

}  // namespace

// An owner's list of targets is read to its bound, each target it names looked at once:
// however long the list, the read finishes cut by the list's bounds, with the owner's
// first targets read and no more conversions asked than targets looked at. (The time
// bound is roomy here: the list's bounds, not the clock, end these reads.)
TEST_F(HotkeyX11, SnapshotOfAHostileListOfTargetsEndsAtItsBounds) {
  struct Case {
    const char* name;
    QStringList args;
  } cases[] = {
      {"100,000 different targets", {"targets", "100000"}},
      {"one target listed 3,000,000 times", {"repeat", "3000000"}},
  };
  platform::ClipSnapshotLimits limits;
  limits.timeMs = 120000;
  limits.waitMs = 30000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipOwner owner;
    ASSERT_TRUE(owner.start(c.args));
    platform::x11::ClipReadReport report;
    const platform::ClipSnapshot snapshot = platform::x11::readClipboardSelection(nullptr, limits, &report);
    EXPECT_FALSE(report.timedOut);
    EXPECT_GE(report.overBound, 1);
    ASSERT_FALSE(snapshot.empty());
    EXPECT_EQ(snapshot.front().format, "text/plain");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(snapshot.front().bytes.data()), qsizetype(snapshot.front().bytes.size())),
              "caption");
    // Asked for: the list, then each target looked at once, in the owner's order (the
    // first ones it listed, TARGETS and the caption among them, up to the bound).
    QList<QByteArray> expected{"TARGETS", "UTF8_STRING"};
    if (c.args.front() == "targets")
      for (int i = 0; i < limits.targets - 2; ++i) expected << "application/x-t" + QByteArray::number(i);
    EXPECT_TRUE(testutil::waitUntil([&] { return owner.asked().size() >= expected.size(); }));
    EXPECT_EQ(owner.asked(), expected);
    EXPECT_EQ(snapshot.size(), size_t(expected.size() - 1));
  }
}

// A picture comes back in the encodings that were read, byte for byte: from a lossless
// one the owner's other encodings are made when asked for; a picture that could only be
// kept as JPEG (the PNG above the item bound) is offered as that JPEG alone, never as a
// PNG, BMP or PPM made from it.
TEST_F(HotkeyX11, PictureComesBackInTheEncodingsThatWereRead) {
  struct Case {
    const char* name;
    const char* kept;                  // read from the owner, given back as it was
    std::vector<const char*> made;     // made from it when asked for
    std::vector<const char*> dropped;  // offered by the owner, not given back
  } cases[] = {
      {"the PNG within the bound", "image/png", {"image/bmp", "image/x-portable-pixmap", "image/jpeg"}, {}},
      {"only the JPEG within the bound", "image/jpeg", {}, {"image/png", "image/bmp", "image/x-portable-pixmap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipOwner owner;
    ASSERT_TRUE(owner.start({"picture", "1200", "900"}));
    // Our claim on the clipboard is stamped with the last server time we have seen.
    ASSERT_TRUE(testutil::waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    platform::ClipSnapshotLimits limits;
    limits.timeMs = 120000;
    limits.waitMs = 30000;
    limits.itemBytes = size_t(owner.figure("size", c.kept));
    ASSERT_GT(limits.itemBytes, 0u);
    QByteArray ownerHash;
    for (const QByteArray& l : owner.lines())
      if (l.startsWith(QByteArray("sha1 ") + c.kept + ' ')) ownerHash = l.split(' ').back();
    platform::x11::ClipReadReport report;
    platform::ClipSnapshot snapshot = platform::x11::readClipboardSelection(nullptr, limits, &report);
    EXPECT_FALSE(report.timedOut);
    const platform::ClipItem* kept = itemOf(snapshot, c.kept);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->convertedFrom.empty());
    EXPECT_EQ(sha1(kept->bytes), ownerHash);
    for (const char* t : c.made) {
      const platform::ClipItem* made = itemOf(snapshot, t);
      ASSERT_NE(made, nullptr) << t;
      EXPECT_EQ(made->convertedFrom, c.kept) << t;
      EXPECT_TRUE(made->bytes.empty()) << t;
    }
    for (const char* t : c.dropped) EXPECT_EQ(itemOf(snapshot, t), nullptr) << t;

    // Given back: the kept encoding as it was read, the others made when another
    // program asks. The toolkit stamps its claim with the last server time it has
    // handled, and the owner's claim reaches it as a notice that only its event loop
    // handles: until then the server ignores a claim of ours as older than the owner's.
    // (A press's restore always follows a claim of its own, made once that notice was
    // handled; here the owner has only just claimed the clipboard.)
    ASSERT_TRUE(testutil::waitUntil([&] {
      platform::RestoreClipSnapshot(platform::ClipSnapshot(snapshot));
      return platform::ClipboardIsOurs();
    }));
    const QByteArray targets = clipboardAs("TARGETS");
    EXPECT_TRUE(targets.contains(c.kept)) << targets.constData();
    EXPECT_EQ(QCryptographicHash::hash(clipboardAs(c.kept), QCryptographicHash::Sha1).toHex(), ownerHash);
    for (const char* t : c.made) EXPECT_EQ(QImage::fromData(clipboardAs(t)).size(), QSize(1200, 900)) << t;
    for (const char* t : c.dropped) EXPECT_FALSE(targets.contains(t)) << t << " in " << targets.constData();
  }
}

// Every stage of a press has an end: a clipboard save that does not come back (its
// worker never gets a thread) ends after its bound and grace, and the press goes on as
// with a clipboard that could not be read: the phrase is asked for and stays.
TEST_F(HotkeyX11, ASaveThatNeverComesBackEndsItsStage) {
  ClipOwner owner;
  ASSERT_TRUE(owner.start({"text"}));
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore release;
  const int threads = pool->maxThreadCount();
  for (int i = 0; i < threads; ++i) pool->start([&release] { release.acquire(); });
  ASSERT_TRUE(testutil::waitUntil([&] { return pool->activeThreadCount() >= threads; }));

  AppSide app;
  PasteInjector::Timings timings;
  timings.snapshotWaitMs = 200;
  timings.snapshotTimeMs = 300;
  timings.snapshotGraceMs = 300;
  auto channels = std::make_unique<HotkeyChannels>(app.link.hostSide(), platform::createHotkeyGrabber(),
                                                   platform::createKeyInjector(), timings);
  bool finished = false;
  QObject::connect(&channels->pasteInjector(), &PasteInjector::roundFinished, [&](bool) { finished = true; });
  channels->pasteInjector().press("ctrl+alt+p", R"({"text":"unsaved","html":""})");
  const bool ended = testutil::waitUntil([&] { return finished; }, 20000);
  const QList<QByteArray> asked = owner.asked();
  release.release(threads);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(app.beforePaste, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "unsaved");
  EXPECT_EQ(channels->pasteInjector().pendingRounds(), 0u);
  ASSERT_TRUE(testutil::waitUntil([&] { return pool->activeThreadCount() == 0; }));
}

// An editor's paste asks the host for the clipboard's picture. Another program's picture
// is read off the GUI thread within the bounds: while the read waits for the owner, the
// event loop keeps turning and the channel answers other calls; an owner that lists a
// picture and never sends it, or answers nothing, ends in false (the paste then takes the
// text). A PNG comes as the owner sent it. Calls made while a read is under way are
// answered together by one read that begins after it.
TEST_F(HotkeyX11, ClipboardPictureIsReadWithoutHoldingTheWindow) {
  struct Case {
    const char* name;
    QStringList args;  // the owner; none: our own picture
    QSize picture;     // none: the answer is false
  } cases[] = {
      {"a PNG among other encodings", {"picture", "1200", "900"}, QSize(1200, 900)},
      {"lists a picture and never sends it", {"listpicture"}, QSize()},
      {"never answers", {"silent"}, QSize()},
      {"text only", {"text"}, QSize()},
      {"our own picture", {}, QSize(30, 20)},
  };
  engine::MessengerLink link;
  auto channel = CreateClipboardChannel({link.hostSide()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipOwner owner;
    if (c.args.isEmpty()) {
      QImage ours(30, 20, QImage::Format_RGB32);
      ours.fill(Qt::blue);
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      ours.save(&buffer, "PNG");
      ASSERT_TRUE(platform::CopyPngToClipboard(std::vector<uint8_t>(png.begin(), png.end())));
    } else {
      ASSERT_TRUE(owner.start(c.args));
    }
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start();

    std::optional<EncodableValue> first, second, third;
    askPicture(link.engineSide(), first);
    askPicture(link.engineSide(), second);
    askPicture(link.engineSide(), third);
    // Another call on the same channel while the picture is read.
    EXPECT_EQ(hosttest::invoke(link.engineSide(), vorlenta::channels::clipboard::kChannel, "readNothing"),
              EncodableValue(EncodableMap{{"notImplemented", true}}));
    if (!c.args.isEmpty() && c.picture.isEmpty() && c.args[0] != "text") {
      // The owner keeps the read waiting for its bound: the window goes on meanwhile.
      EXPECT_FALSE(first.has_value()) << "another call was answered while the picture was read";
      const int turnsBefore = turns;
      ASSERT_TRUE(testutil::waitUntil([&] { return turns - turnsBefore > 2 || first; }));
      EXPECT_FALSE(first.has_value()) << "the event loop turned while the picture was read";
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return first && second && third; }, 60000));
    for (const auto* answer : {&first, &second, &third}) {
      if (c.picture.isEmpty()) EXPECT_EQ(**answer, EncodableValue(false));
      else EXPECT_EQ(pictureSize(**answer), c.picture);
    }
    if (c.args.isEmpty()) continue;
    const QList<QByteArray> asked = owner.asked();
    if (c.args[0] == "picture") {
      // Two reads for three calls, the picture in one encoding, as sent.
      EXPECT_EQ(asked.count("image/png"), 2);
      for (const char* other : {"image/bmp", "image/x-portable-pixmap", "image/jpeg"})
        EXPECT_FALSE(asked.contains(other)) << other;
      EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(*first->getIf<std::string>())).size(),
                owner.figure("size", "image/png"));
    }
    if (c.args[0] == "silent") EXPECT_EQ(asked.count("TARGETS"), 2);
  }
}

// An editor's paste asks the host for the clipboard's text the same way: another
// program's text is read off the GUI thread within the bounds, so an owner that lists
// text and never converts it, or answers nothing, keeps no window waiting and ends in
// false; a text comes exactly as the owner or this process offers it (a Markdown alone
// as its own text). Calls made while a read is under way share one read after it.
TEST_F(HotkeyX11, ClipboardTextIsReadWithoutHoldingTheWindow) {
  const QString ours = QStringLiteral("第一行\n\n  - second\tline (https://example.com/x)\n```\nint a;\n```");
  struct Case {
    const char* name;
    QStringList args;                // the owner; none: our own clipboard
    QByteArray markdown;             // our own clipboard: Markdown alone instead of `ours`
    std::optional<QString> text;     // none: the answer is false
  } cases[] = {
      {"another program's text", {"text"}, {}, QStringLiteral("ORIG 原文")},
      {"lists text and never converts it", {"listonly"}, {}, std::nullopt},
      {"never answers", {"silent"}, {}, std::nullopt},
      {"our own text", {}, {}, ours},
      {"our own Markdown alone", {}, "# Title\n\n- item", QStringLiteral("# Title\n\n- item")},
  };
  engine::MessengerLink link;
  auto channel = CreateClipboardChannel({link.hostSide()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipOwner owner;
    if (!c.args.isEmpty()) {
      ASSERT_TRUE(owner.start(c.args));
    } else if (!c.markdown.isEmpty()) {
      auto* data = new QMimeData;
      data->setData(QStringLiteral("text/markdown"), c.markdown);
      QGuiApplication::clipboard()->setMimeData(data);
    } else {
      QGuiApplication::clipboard()->setText(ours);
    }
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start();

    std::optional<EncodableValue> first, second;
    askPicture(link.engineSide(), first, vorlenta::channels::clipboard::kReadText);
    askPicture(link.engineSide(), second, vorlenta::channels::clipboard::kReadText);
    if (!c.text) {
      // The owner keeps the read waiting for its bound: the window goes on meanwhile.
      const int turnsBefore = turns;
      ASSERT_TRUE(testutil::waitUntil([&] { return turns - turnsBefore > 2 || first; }));
      EXPECT_FALSE(first.has_value()) << "the event loop turned while the text was read";
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return first && second; }, 60000));
    const EncodableValue expected = c.text ? EncodableValue(c.text->toStdString()) : EncodableValue(false);
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(*second, expected);
    if (c.args.value(0) == "silent") EXPECT_EQ(owner.asked().count("TARGETS"), 2);
    if (c.args.value(0) == "text") EXPECT_EQ(owner.asked().count("TARGETS"), 2) << "one read per call that waited";
  }
}

// A paste asks the owner for what it uses and nothing else: after the list of targets,
// the text (best text target first) or the picture (in one encoding, PNG first). Formats
// the owner is slow or silent to give, listed before the text, never cost the paste. An
// owner whose every answer comes 1.5 s late (a remote or virtual machine's clipboard) is
// waited for: an editor's paste holds no window. An owner that lists what the paste wants
// and never gives it costs the paste its bound, and the host's log names it; an owner
// that offers no such thing goes unnamed.
TEST_F(HotkeyX11, APasteAsksTheOwnerOnlyForWhatItUses) {
  namespace clip = vorlenta::channels::clipboard;
  struct Case {
    const char* name;
    QStringList args;
    const char* method;
    std::optional<QByteArray> text;  // readText's answer; none: false
    QSize picture;                   // readImagePng's answer; none: false
    QList<QByteArray> asked;
    const char* logged = nullptr;    // the log line; none: no such line
  } cases[] = {
      {"text listed last, after slow and silent formats and a picture", {"textlast"}, clip::kReadText, "TEXT LAST", {},
       {"TARGETS", "UTF8_STRING"}},
      {"its picture, after slow and silent formats", {"textlast"}, clip::kReadImagePng, {}, QSize(40, 30),
       {"TARGETS", "image/png"}},
      {"text beside a picture", {"picture", "1200", "900"}, clip::kReadText, "caption", {}, {"TARGETS", "UTF8_STRING"}},
      {"a picture in four encodings, beside text", {"picture", "1200", "900"}, clip::kReadImagePng, {}, QSize(1200, 900),
       {"TARGETS", "image/png"}},
      {"no picture", {"text"}, clip::kReadImagePng, {}, {}, {"TARGETS"}},
      // What the whole snapshot gave before is still found.
      {"Latin-1 text alone", {"offer", "application/x-a", "a", "STRING", "café"}, clip::kReadText, "café", {},
       {"TARGETS", "STRING"}},
      {"UTF-8 plain text under its charset name", {"offer", "text/html", "<b>x</b>", "text/plain;charset=utf-8", "文本"},
       clip::kReadText, "文本", {}, {"TARGETS", "text/plain;charset=utf-8"}},
      {"Markdown alone", {"offer", "text/markdown", "# Title", "application/x-a", "a"}, clip::kReadText, "# Title", {},
       {"TARGETS", "text/markdown"}},
      {"a picture as BMP alone", {"offer", "UTF8_STRING", "caption", "image/bmp", "@picture"}, clip::kReadImagePng, {},
       QSize(40, 30), {"TARGETS", "image/bmp"}},
      {"text that never comes", {"listonly"}, clip::kReadText, {}, {}, {"TARGETS", "UTF8_STRING"},
       "[CLIP] the owner offered text but gave none"},
      {"a picture that never comes", {"listpicture"}, clip::kReadImagePng, {}, {}, {"TARGETS", "image/png"},
       "[CLIP] the owner offered a picture but gave none"},
      {"text, every answer 1.5 s late", {"late", "1500", "text"}, clip::kReadText, "ORIG 原文", {},
       {"TARGETS", "UTF8_STRING"}},
      {"a picture, every answer 1.5 s late", {"late", "1500", "picture", "120", "90"}, clip::kReadImagePng, {},
       QSize(120, 90), {"TARGETS", "image/png"}},
  };
  engine::MessengerLink link;
  auto channel = CreateClipboardChannel({link.hostSide()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipOwner owner;
    ASSERT_TRUE(owner.start(c.args));
    const HostLog log;
    std::optional<EncodableValue> answer;
    askPicture(link.engineSide(), answer, c.method);
    ASSERT_TRUE(testutil::waitUntil([&] { return answer.has_value(); }, 60000));
    if (c.text) EXPECT_EQ(*answer, EncodableValue(c.text->toStdString()));
    else if (c.picture.isValid()) EXPECT_EQ(pictureSize(*answer), c.picture);
    else EXPECT_EQ(*answer, EncodableValue(false));
    // The host writes its lines before it answers.
    if (c.logged) EXPECT_TRUE(log.since().contains(c.logged)) << log.since().constData();
    else EXPECT_FALSE(log.since().contains("[CLIP] the owner offered")) << log.since().constData();
    if (const std::string* b64 = answer->getIf<std::string>(); b64 && c.asked.contains("image/png"))
      EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(*b64)).size(), owner.figure("size", "image/png"))
          << "the PNG as the owner sent it";
    EXPECT_TRUE(testutil::waitUntil([&] { return owner.asked().size() >= c.asked.size(); }));
    EXPECT_EQ(owner.asked(), c.asked);
  }
}

// The toolkit stamps a claim on the clipboard with the last server time it has handled.
// When another program has claimed it later and the toolkit has not yet handled that
// notice, the server ignores our claim: a write then answers false and the other
// program keeps the clipboard; once the notice is handled, the same write is taken.
TEST_F(HotkeyX11, AClaimTheServerIgnoresIsNotReportedAsTaken) {
  QImage square(8, 8, QImage::Format_RGB32);
  square.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  square.save(&buffer, "PNG");
  struct Case {
    const char* name;
    std::function<bool()> write;
    const char* target;  // what the clipboard offers once the write was taken
  } cases[] = {
      {"text and HTML", [] { return platform::WriteTextAndHtml("phrase", "<b>phrase</b>"); }, "UTF8_STRING"},
      {"a PNG", [&] { return platform::CopyPngToClipboard(std::vector<uint8_t>(png.begin(), png.end())); },
       "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The toolkit learns a server time: its own claim, then the notice of losing it.
    ASSERT_TRUE(testutil::waitUntil([&] { return c.write(); }));
    ClipOwner first;
    ASSERT_TRUE(first.start({"text"}));
    ASSERT_TRUE(testutil::waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    // A later claim by another program, not yet handled by the event loop.
    ClipOwner second;
    ASSERT_TRUE(second.start({"text"}));
    EXPECT_FALSE(c.write());
    EXPECT_FALSE(platform::ClipboardIsOurs());
    EXPECT_EQ(clipboardAs("UTF8_STRING"), "ORIG 原文");
    ASSERT_TRUE(testutil::waitUntil([&] { return c.write(); }));
    EXPECT_TRUE(platform::ClipboardIsOurs());
    EXPECT_TRUE(clipboardAs("TARGETS").contains(c.target));
  }
}
