/*
 * Sends method calls between the two sides of a messenger link and checks that each call ends in
 * the right outcome, even when a channel, one side or the whole link goes away first. A channel on
 * the host side and one on the engine side meet by using the same name; the call travels to the
 * other side's handler and the answer returns through its result object. Delivery is queued, so
 * the tests wait for an answer before they read it and drain the events before they claim that
 * nothing came. The argument readers and text conversions used around such calls are checked here
 * too.
 */
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <vector>

#include "engine/method_channel.h"
#include "support/qt_test_util.h"

using namespace engine;
using testutil::drainEvents;
using testutil::waitUntil;

namespace {

// The recorded outcome of one call. None means that no answer has come, which is what the waits
// poll for and what the tests of dropped replies expect to keep.
struct Answer {
  enum Kind { None, Success, Error, NotImplemented } kind = None;
  EncodableValue value;
  std::string code;
};

// Builds a result object that writes its outcome into the record. The callbacks share ownership of
// it, so an answer that arrives after the test has let go still has somewhere to write. A later
// answer would overwrite an earlier one and so be noticed. Success without a value leaves `value`
// at its default.
std::unique_ptr<MethodResult> capture(std::shared_ptr<Answer> a) {
  return std::make_unique<CallbackMethodResult>(
      [a](const EncodableValue* v) {
        a->kind = Answer::Success;
        if (v) a->value = *v;
      },
      [a](const std::string& code, const std::string&, const EncodableValue*) {
        a->kind = Answer::Error;
        a->code = code;
      },
      [a] { a->kind = Answer::NotImplemented; });
}

}  // namespace

TEST(MethodChannel, DeliveryIsQueuedAndAnswered) {
  MessengerLink link;
  MethodChannel host(link.hostSide(), "vorlenta/test");
  MethodChannel app(link.engineSide(), "vorlenta/test");
  bool handled = false;
  app.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    handled = true;
    r->success(EncodableValue(call.method + "!"));
  });
  auto a = std::make_shared<Answer>();
  host.invokeMethod("hello", {}, capture(a));
  // Checked before any event is processed: a handler run directly from invokeMethod would already
  // have set the flag.
  EXPECT_FALSE(handled) << "delivery must not be re-entrant";
  ASSERT_TRUE(waitUntil([&] { return a->kind != Answer::None; }));
  EXPECT_EQ(a->kind, Answer::Success);
  EXPECT_EQ(a->value, EncodableValue("hello!"));
}

TEST(MethodChannel, OrderIsKeptPerChannel) {
  MessengerLink link;
  MethodChannel host(link.hostSide(), "c");
  MethodChannel app(link.engineSide(), "c");
  std::vector<int> seen;
  app.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    // The fallback -1 is never sent, so a lost argument shows up as a wrong number in the
    // comparison below.
    seen.push_back(GetIntArg(call.argumentsMap(), "n", -1));
    r->success();
  });
  // No result object is passed here, yet the handler still gets one that it can answer.
  for (int i = 0; i < 50; ++i) host.invokeMethod("m", EncodableValue(EncodableMap{{EncodableValue("n"), EncodableValue(i)}}));
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(MethodChannel, OutcomesOfACall) {
  MessengerLink link;
  MethodChannel host(link.hostSide(), "c");
  MethodChannel app(link.engineSide(), "c");
  app.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    // Four endings: an error, a result destroyed unanswered, two answers to one call, and an
    // explicit refusal. The caller cannot tell the second from the last, as both arrive as
    // NotImplemented.
    if (call.method == "fail") r->error("bad_args", "x");
    else if (call.method == "drop") return;  // dropped without answering
    else if (call.method == "twice") { r->success(EncodableValue(1)); r->success(EncodableValue(2)); }
    else r->notImplemented();
  });
  struct Case { const char* method; Answer::Kind kind; } cases[] = {
      {"fail", Answer::Error}, {"drop", Answer::NotImplemented}, {"other", Answer::NotImplemented}, {"twice", Answer::Success}};
  for (const auto& c : cases) {
    auto a = std::make_shared<Answer>();
    host.invokeMethod(c.method, {}, capture(a));
    ASSERT_TRUE(waitUntil([&] { return a->kind != Answer::None; })) << c.method;
    // Gives a second answer time to arrive. For "twice" the record must still hold 1 afterwards;
    // if the second success got through, it would hold 2.
    drainEvents();
    EXPECT_EQ(a->kind, c.kind) << c.method;
    if (c.kind == Answer::Success) EXPECT_EQ(a->value, EncodableValue(1));
  }
}

TEST(MethodChannel, NoHandlerAnswersNotImplemented) {
  MessengerLink link;
  MethodChannel host(link.hostSide(), "nobody");
  auto a = std::make_shared<Answer>();
  host.invokeMethod("x", {}, capture(a));
  ASSERT_TRUE(waitUntil([&] { return a->kind != Answer::None; }));
  EXPECT_EQ(a->kind, Answer::NotImplemented);

  // A channel whose handler was removed (its owner went away) behaves the same.
  {
    // The channel dies at the end of this block and must take its handler with it. Were the
    // handler left registered, the call below would be answered with success.
    MethodChannel app(link.engineSide(), "gone");
    app.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  }
  MethodChannel host2(link.hostSide(), "gone");
  auto b = std::make_shared<Answer>();
  host2.invokeMethod("x", {}, capture(b));
  ASSERT_TRUE(waitUntil([&] { return b->kind != Answer::None; }));
  EXPECT_EQ(b->kind, Answer::NotImplemented);
}

TEST(MethodChannel, ReplyToADestroyedEngineIsDropped) {
  auto link = std::make_unique<MessengerLink>();
  MethodChannel host(link->hostSide(), "c");
  auto app = std::make_unique<MethodChannel>(link->engineSide(), "c");
  std::unique_ptr<MethodResult> held;
  app->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) { held = std::move(r); });
  auto a = std::make_shared<Answer>();
  // The app calls the host; the host answers after the app's side has closed.
  MethodChannel appCaller(link->engineSide(), "h");
  MethodChannel hostHandler(link->hostSide(), "h");
  std::unique_ptr<MethodResult> hostHeld;
  // The result is kept beyond the handler, so the call stays open and can be answered after the
  // close.
  hostHandler.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) { hostHeld = std::move(r); });
  appCaller.invokeMethod("q", {}, capture(a));
  ASSERT_TRUE(waitUntil([&] { return hostHeld != nullptr; }));
  link->closeEngineSide();
  // Answering into a closed side must be harmless for the host, which may not know that the engine
  // has ended.
  hostHeld->success(EncodableValue(1));
  hostHeld.reset();
  drainEvents();
  EXPECT_EQ(a->kind, Answer::None);

  // Messages to a closed side are answered as not implemented.
  auto b = std::make_shared<Answer>();
  // The handler on "c" is still set, but it only stores its result. If the call reached it, no
  // answer would come and the wait would fail; the refusal therefore comes from the closed side.
  host.invokeMethod("x", {}, capture(b));
  ASSERT_TRUE(waitUntil([&] { return b->kind != Answer::None; }));
  EXPECT_EQ(b->kind, Answer::NotImplemented);

  // Destroying the whole link with messages in flight is safe.
  host.invokeMethod("late", {}, capture(std::make_shared<Answer>()));
  app.reset();
  held.reset();
  // `host`, `appCaller` and `hostHandler` are still alive here and are destroyed only when the
  // test returns, so a channel has to survive its link.
  link.reset();
  drainEvents();
}

TEST(LenientReaders, ReadOnlyTheirOwnKind) {
  EncodableMap m{
      {EncodableValue("enabled"), EncodableValue(1)},
      {EncodableValue("flag"), EncodableValue(true)},
      {EncodableValue("d"), EncodableValue(3.0)},
      {EncodableValue("big"), EncodableValue(int64_t{4294967297})},
      {EncodableValue("neg64"), EncodableValue(int64_t{-2})},
      {EncodableValue("s"), EncodableValue("text")},
      {EncodableValue("bytes"), EncodableValue(std::vector<uint8_t>{1, 2})},
      {EncodableValue("list"), EncodableValue(EncodableList{1, 2})},
  };
  // Each fallback differs from what a conversion would give: here 1 read as a bool would be true,
  // and below 3.0 read as an integer would be 3 instead of 7.
  EXPECT_FALSE(GetBoolArg(&m, "enabled", false));  // an integer is not a bool
  EXPECT_TRUE(GetBoolArg(&m, "flag", false));
  EXPECT_EQ(GetIntArg(&m, "d", 7), 7);              // a double is not an integer
  EXPECT_EQ(GetIntArg(&m, "big", 0), 1);            // low 32 bits of 2^32 + 1
  // Truncation keeps small negative numbers: the low 32 bits of -2 are FFFFFFFE, again -2.
  EXPECT_EQ(GetIntArg(&m, "neg64", 0), -2);
  EXPECT_EQ(GetIntArg(&m, "missing", 9), 9);
  EXPECT_EQ(GetInt64Arg(&m, "big", 0), 4294967297);
  // The number reader is the wider one: it takes an integer as well as a double, but not text.
  EXPECT_DOUBLE_EQ(GetNumberArg(&m, "enabled", 0), 1.0);
  EXPECT_DOUBLE_EQ(GetNumberArg(&m, "s", -1), -1.0);
  EXPECT_EQ(GetStringArg(&m, "s", "x"), "text");
  EXPECT_EQ(GetStringArg(&m, "enabled", "def"), "def");
  EXPECT_EQ(GetBytesArg(&m, "bytes"), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(GetBytesArg(&m, "list").empty());    // a list of numbers is not bytes
  EXPECT_NE(FindArg(&m, "s"), nullptr);
  EXPECT_EQ(FindArg(&m, "nope"), nullptr);
  // No argument at all reads like an empty map.
  EXPECT_TRUE(GetBoolArg(nullptr, "flag", true));
  EXPECT_EQ(GetStringArg(nullptr, "s", "d"), "d");
}

TEST(TextConversion, Utf8AndUtf16) {
  EXPECT_EQ(Utf8ToWide(""), QString());
  EXPECT_EQ(Utf8ToWide("栖木"), QString::fromUtf8("栖木"));
  // The length 5 is given because a plain literal would already end at the zero. The conversion
  // itself must stop there and drop "cd".
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), QStringLiteral("ab"));
  // An invalid byte becomes one replacement character and the text around it survives. The literal
  // is split so that the b is not read as part of the hex escape.
  EXPECT_EQ(Utf8ToWide("a\xff" "b"), QString(QStringLiteral("a")) + QChar(0xfffd) + QStringLiteral("b"));

  EXPECT_EQ(WideToUtf8(QString::fromUtf8("栖木 😀")), "栖木 😀");
  QString unpaired = QStringLiteral("ab");
  unpaired.append(QChar(0xd800));
  // In this direction a lone surrogate, high or low, empties the whole result; even the valid "ab"
  // is not kept.
  EXPECT_EQ(WideToUtf8(unpaired), "");
  QString lowFirst;
  lowFirst.append(QChar(0xdc00)).append(QChar('x'));
  EXPECT_EQ(WideToUtf8(lowFirst), "");
  QString withZero = QStringLiteral("ab");
  withZero.append(QChar(0)).append(QStringLiteral("cd"));
  EXPECT_EQ(WideToUtf8(withZero), "ab");
  // The output is cut at 32767 bytes; each x takes one byte, so 40000 of them exceed the limit.
  EXPECT_EQ(WideToUtf8(QString(40000, QChar('x'))).size(), 32767u);
}

TEST(MethodChannel, ReleasingAReplacedChannelKeepsTheNewHandler) {
  MessengerLink link;
  MethodChannel host(link.hostSide(), "c");
  auto first = std::make_unique<MethodChannel>(link.engineSide(), "c");
  first->setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(EncodableValue("first")); });
  auto second = std::make_unique<MethodChannel>(link.engineSide(), "c");
  second->setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(EncodableValue("second")); });
  // Both channels used the name "c", and the second handler replaced the first. Destroying the
  // first may clear only a handler of its own, or the new one would be lost.
  first.reset();  // the earlier channel is released after its replacement was stored

  auto a = std::make_shared<Answer>();
  host.invokeMethod("x", {}, capture(a));
  ASSERT_TRUE(waitUntil([&] { return a->kind != Answer::None; }));
  EXPECT_EQ(a->kind, Answer::Success);
  EXPECT_EQ(a->value, EncodableValue("second"));

  second.reset();  // now nobody handles the channel
  auto b = std::make_shared<Answer>();
  host.invokeMethod("x", {}, capture(b));
  ASSERT_TRUE(waitUntil([&] { return b->kind != Answer::None; }));
  EXPECT_EQ(b->kind, Answer::NotImplemented);
}

TEST(MethodChannel, LinkAndChannelsDestroyedFromInsideAHandler) {
  // The host's handler ends the engine (its messenger link) and then releases its
  // own channels while the delivery of the call is still on the stack.
  auto link = std::make_unique<MessengerLink>();
  auto hostHandler = std::make_unique<MethodChannel>(link->hostSide(), "h");
  auto hostCaller = std::make_unique<MethodChannel>(link->hostSide(), "other");
  MethodChannel appCaller(link->engineSide(), "h");
  bool ran = false;
  hostHandler->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    // From here on every call runs without a link: the answer, a new call, storing a handler and
    // destroying both channels.
    link.reset();
    r->success();
    hostCaller->invokeMethod("late");  // to an engine that is gone: nothing happens
    hostCaller->setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});
    hostCaller.reset();
    // This destroys the channel whose handler is running. The lambda still uses its captures to
    // set `ran`, so the delivery has to keep the handler alive until it returns.
    hostHandler.reset();
    ran = true;
  });
  auto a = std::make_shared<Answer>();
  appCaller.invokeMethod("bye", {}, capture(a));
  ASSERT_TRUE(waitUntil([&] { return ran; }));
  drainEvents();
  EXPECT_EQ(a->kind, Answer::None) << "the caller's side is gone: its reply is dropped";
}
