// How long the owner of the clipboard may take, on the X11 test display: an editor's
// paste, which holds no window, waits for a slow owner; a phrase hotkey's press keeps its
// own shorter bound; a paste that gets nothing of what the owner offered says so in the
// host's log.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>
#include <QStandardPaths>

#include "clip_owner.h"
#include "common/channels/clipboard.h"
#include "common/channels/hotkey.h"
#include "engine/binary_messenger.h"
#include "host/channels/clipboard_channel.h"
#include "host/channels/hotkey_channels.h"
#include "host/native_log.h"
#include "host/platform/hotkey_grabber.h"
#include "host/platform/key_injector.h"
#include "support/qt_test_util.h"

namespace {

using cliptest::askPicture;
using cliptest::ClipOwner;
using cliptest::clipboardAs;
using cliptest::pictureSize;
using engine::EncodableValue;
namespace clip = vorlenta::channels::clipboard;

// The host log's lines written since construction.
class HostLog {
 public:
  HostLog() : start_(QFileInfo(host::nativeLogPath()).size()) {}
  QByteArray since() const {
    QFile f(host::nativeLogPath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(start_)) return {};
    return f.readAll();
  }

 private:
  qint64 start_;
};

class EditorPasteX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X11 test display";
    if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "needs xclip";
    ASSERT_FALSE(host::nativeLogPath().isEmpty());
  }
};

}  // namespace

// An owner that answers each request 1.5 s late (a remote or virtual machine's clipboard)
// gives an editor's paste its text and its picture. An owner that lists what the paste
// wants and never gives it costs the paste its bound, and the log names it; an owner that
// offers no such thing is no failure and goes unnamed.
TEST_F(EditorPasteX11, ASlowOwnerIsWaitedForAndAnOfferThatNeverComesIsLogged) {
  struct Case {
    const char* name;
    QStringList args;
    const char* method;
    std::optional<QByteArray> text;  // readText's answer; none: false
    QSize picture;                   // readImagePng's answer; none: false
    const char* logged;              // the log line; none: no such line
  } cases[] = {
      {"text, every answer 1.5 s late", {"late", "1500", "text"}, clip::kReadText, "ORIG 原文", {}, nullptr},
      {"a picture, every answer 1.5 s late", {"late", "1500", "picture", "120", "90"}, clip::kReadImagePng, {},
       QSize(120, 90), nullptr},
      {"text listed and never given", {"listonly"}, clip::kReadText, {}, {}, "[CLIP] the owner offered text but gave none"},
      {"a picture listed and never given", {"listpicture"}, clip::kReadImagePng, {}, {},
       "[CLIP] the owner offered a picture but gave none"},
      {"no picture offered", {"text"}, clip::kReadImagePng, {}, {}, nullptr},
  };
  engine::MessengerLink link;
  auto channel = host::CreateClipboardChannel({link.hostSide()});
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
  }
}

// A phrase hotkey's press saves the user's clipboard while the keys wait, within its own
// bound of 1 s for each answer: an owner 1.5 s late is not waited for, the press goes on
// without the save, and the phrase stays on the clipboard.
TEST_F(EditorPasteX11, APhrasePressKeepsItsOwnShorterBound) {
  ClipOwner owner;
  ASSERT_TRUE(owner.start({"late", "1500", "text"}));
  engine::MessengerLink link;
  engine::MethodChannel app(link.engineSide(), vorlenta::channels::hotkey::kChannel);
  app.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) { r->success(); });
  std::unique_ptr<host::HotkeyChannels> channels(host::HotkeyChannels::Create(link.hostSide(), nullptr));
  bool finished = false;
  QObject::connect(&channels->pasteInjector(), &host::PasteInjector::roundFinished, [&](bool) { finished = true; });
  channels->pasteInjector().press("ctrl+alt+p", R"({"text":"phrase","html":""})");
  ASSERT_TRUE(testutil::waitUntil([&] { return finished; }, 60000));
  EXPECT_EQ(owner.asked(), QList<QByteArray>{"TARGETS"}) << "the list came after the bound";
  EXPECT_EQ(clipboardAs("UTF8_STRING"), "phrase");
}
