// The main engine's shell clients against a recording host: what they send, what
// they make of the answers, and what their caches spare the host.
#include <gtest/gtest.h>

#include <QFuture>
#include <functional>
#include <memory>
#include <set>

#include "app/core/shell/shell_clients.h"
#include "common/channels/file_icons.h"
#include "common/channels/shell_menu.h"
#include "common/channels/system.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/qt_test_util.h"

using namespace app::shell;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace engine {
inline void PrintTo(const EncodableValue& v, std::ostream* os) { *os << debugString(v); }
}  // namespace engine

namespace {

struct Call {
  std::string method;
  EncodableValue args;
};

// The host side of one channel: records every call and answers with `reply` (an
// error when it returns the text "!error").
class RecordingHost {
 public:
  using Reply = std::function<EncodableValue(const Call&)>;
  RecordingHost(engine::BinaryMessenger& host, const char* channel) : channel_(host, channel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls.push_back({call.method, call.arguments});
      const EncodableValue answer = reply ? reply(calls.back()) : EncodableValue();
      if (answer == EncodableValue("!error")) r->error("failed", "host failure");
      else r->success(answer);
    });
  }
  std::vector<Call> calls;
  Reply reply;

 private:
  engine::MethodChannel channel_;
};

using testutil::await;

const std::string kPng = "iVBORw0KGgo=";  // base64 of the PNG signature
const QByteArray kPngBytes = QByteArray::fromBase64("iVBORw0KGgo=");

class ShellClientsTest : public ::testing::Test {
 protected:
  engine::MessengerLink link;
  RecordingHost icons{link.hostSide(), vorlenta::channels::file_icons::kChannel};
  RecordingHost menu{link.hostSide(), vorlenta::channels::shell_menu::kChannel};
  RecordingHost system{link.hostSide(), vorlenta::channels::system::kChannel};
  ShellClients clients{link.engineSide()};
};

EncodableList texts(const EncodableValue& args, const char* key) {
  const auto& map = std::get<EncodableMap>(args.variant());
  return std::get<EncodableList>(map.at(EncodableValue(key)).variant());
}

}  // namespace

TEST_F(ShellClientsTest, IconsAskOncePerCacheKey) {
  icons.reply = [](const Call& c) -> EncodableValue {
    if (c.method == "getIcon") return kPng;
    // One answer fewer than asked: the last path gets none.
    EncodableList out;
    const EncodableList paths = texts(c.args, "paths");
    for (size_t i = 0; i + 1 < paths.size(); ++i) out.emplace_back(i == 0 ? EncodableValue(kPng) : EncodableValue());
    return out;
  };
  // 31.6 and 32.4 share the key of size 32; the host hears the unrounded size once.
  EXPECT_EQ(await(clients.fileIcons.icon("/a/one.txt", 31.6)), kPngBytes);
  EXPECT_EQ(await(clients.fileIcons.icon("/a/one.txt", 32.4)), kPngBytes);
  ASSERT_EQ(icons.calls.size(), 1u);
  EXPECT_EQ(icons.calls[0].args,
            EncodableValue(EncodableMap{{"path", "/a/one.txt"}, {"displayPx", 31.6}}));
  EXPECT_EQ(await(clients.fileIcons.icon("", 32)), std::nullopt);
  EXPECT_EQ(icons.calls.size(), 1u);

  // A batch asks only for the uncached, non-empty paths, each once, in order.
  const QStringList batch{"/a/two.txt", "/a/one.txt", "", "/a/three.txt", "/a/two.txt", "/a/four.txt"};
  const auto result = await(clients.fileIcons.icons(batch, 32));
  ASSERT_EQ(icons.calls.size(), 2u);
  EXPECT_EQ(texts(icons.calls[1].args, "paths"), (EncodableList{"/a/two.txt", "/a/three.txt", "/a/four.txt"}));
  EXPECT_EQ(result.size(), 5);  // every given path, the empty one too
  EXPECT_EQ(result.value("/a/two.txt"), kPngBytes);
  EXPECT_EQ(result.value("/a/one.txt"), kPngBytes);
  EXPECT_EQ(result.value("/a/three.txt"), std::nullopt);  // a null entry
  EXPECT_EQ(result.value("/a/four.txt"), std::nullopt);   // past the answer's end
  EXPECT_TRUE(result.contains(""));
  // Everything is cached now, none included: no more calls at this size.
  await(clients.fileIcons.icons(batch, 31.5));
  EXPECT_EQ(await(clients.fileIcons.iconForKey("/a/four.txt|32.2")), std::nullopt);
  EXPECT_EQ(await(clients.fileIcons.iconForKey("/a/one.txt|32")), kPngBytes);
  EXPECT_EQ(icons.calls.size(), 2u);
  // The provider key: the size after the last "|", 0 when it does not parse.
  EXPECT_EQ(await(clients.fileIcons.iconForKey("/a/x|y.txt|bad")), kPngBytes);
  EXPECT_EQ(icons.calls.back().args, EncodableValue(EncodableMap{{"path", "/a/x|y.txt"}, {"displayPx", 0.0}}));
}

TEST_F(ShellClientsTest, FailedIconCallsAreCachedAsNone) {
  struct Case { EncodableValue reply; } cases[] = {
      {EncodableValue("!error")},
      {EncodableValue(EncodableList{kPng, "not base64 !"})},  // one bad text spoils the batch
  };
  int n = 0;
  for (const auto& c : cases) {
    icons.reply = [&c](const Call&) { return c.reply; };
    const QStringList paths{QString("/b/%1-1.png").arg(n), QString("/b/%1-2.png").arg(n)};
    ++n;
    const size_t before = icons.calls.size();
    const auto result = await(clients.fileIcons.icons(paths, 48));
    EXPECT_EQ(result.value(paths[0]), std::nullopt);
    EXPECT_EQ(result.value(paths[1]), std::nullopt);
    await(clients.fileIcons.icons(paths, 48));
    await(clients.fileIcons.icon(paths[0], 48));
    EXPECT_EQ(icons.calls.size(), before + 1);  // asked once, never again
  }
}

TEST_F(ShellClientsTest, NamesAndHiddenFlagsFallBackLocally) {
  icons.reply = [](const Call& c) -> EncodableValue {
    if (c.method == "getDisplayNames") return EncodableList{"计算器", "", EncodableValue(3)};
    return EncodableList{true, EncodableValue(), "yes"};
  };
  const QStringList names{"/c/calc.desktop", "/c/dir/", "/c/.profile"};
  clients.fileIcons.rememberDisplayName("/c/known", "已知");
  clients.fileIcons.rememberDisplayName("/c/ignored", "");
  auto shown = await(clients.fileIcons.displayNames(names + QStringList{"/c/known", "/c/ignored"}));
  EXPECT_EQ(shown.value("/c/calc.desktop"), "计算器");
  EXPECT_EQ(shown.value("/c/dir/"), "dir");          // empty answer: the base name
  EXPECT_EQ(shown.value("/c/.profile"), ".profile");  // not a text: the base name
  EXPECT_EQ(shown.value("/c/known"), "已知");
  EXPECT_EQ(shown.value("/c/ignored"), "ignored");
  ASSERT_EQ(icons.calls.size(), 1u);
  EXPECT_EQ(texts(icons.calls[0].args, "paths"), (EncodableList{"/c/calc.desktop", "/c/dir/", "/c/.profile", "/c/ignored"}));

  const QStringList flags{"/c/h1", "/c/.h2", "/c/h3", "/c/.h4"};
  // true, null, a text, and past the answer's end: all but the first by the dot rule.
  EXPECT_EQ(await(clients.fileIcons.hiddenPaths(flags)), (QSet<QString>{"/c/h1", "/c/.h2", "/c/.h4"}));
  EXPECT_EQ(await(clients.fileIcons.hiddenPaths(flags)), (QSet<QString>{"/c/h1", "/c/.h2", "/c/.h4"}));
  EXPECT_EQ(icons.calls.size(), 2u);

  // Without a host: the base names and the dot rule.
  icons.reply = [](const Call&) { return EncodableValue("!error"); };
  EXPECT_EQ(await(clients.fileIcons.hiddenPaths({"/d/.git", "/d/notes", "/d/.cache/"})), (QSet<QString>{"/d/.git", "/d/.cache/"}));
  EXPECT_EQ(await(clients.fileIcons.displayNames({"/d/a b.txt"})).value("/d/a b.txt"), "a b.txt");
}

// A host that answers every batch in full: "名 <path>" as the name, not hidden, the
// PNG signature as the icon.
EncodableValue answerEveryPath(const Call& c) {
  namespace wire = vorlenta::channels::file_icons;
  EncodableList out;
  for (const EncodableValue& p : texts(c.args, wire::kArgPaths)) {
    if (c.method == wire::kGetDisplayNames) out.emplace_back("名 " + std::get<std::string>(p.variant()));
    else if (c.method == wire::kGetHidden) out.emplace_back(false);
    else out.emplace_back(kPng);
  }
  return out;
}

// A desktop of 20,000 files is answered in full, but each cache keeps only the paths
// used most recently.
TEST_F(ShellClientsTest, CachesStayBoundedOnAHugeFolder) {
  icons.reply = answerEveryPath;
  QStringList desktop;
  for (int i = 0; i < 20'000; ++i) desktop << QString("/e/file-%1.txt").arg(i);
  const auto names = await(clients.fileIcons.displayNames(desktop));
  const auto hidden = await(clients.fileIcons.hiddenPaths(desktop));
  const auto shown = await(clients.fileIcons.icons(desktop, 48));
  ASSERT_EQ(names.size(), desktop.size());
  ASSERT_EQ(shown.size(), desktop.size());
  EXPECT_TRUE(hidden.isEmpty());
  for (const QString& p : {desktop.front(), desktop[9'999], desktop.back()}) {
    EXPECT_EQ(names.value(p), "名 " + p);
    EXPECT_EQ(shown.value(p), kPngBytes);
  }
  const FileIcons::CacheSizes sizes = clients.fileIcons.cacheSizes();
  EXPECT_LE(sizes.names, FileIcons::kCacheCapacity);
  EXPECT_LE(sizes.hidden, FileIcons::kCacheCapacity);
  EXPECT_LE(sizes.icons, FileIcons::kCacheCapacity);

  // The newest paths are still known; the oldest are asked again.
  const size_t before = icons.calls.size();
  await(clients.fileIcons.displayNames(desktop.mid(desktop.size() - 1000)));
  await(clients.fileIcons.icons(desktop.mid(desktop.size() - 1000), 48));
  EXPECT_EQ(icons.calls.size(), before);
  EXPECT_EQ(await(clients.fileIcons.displayNames({desktop.front()})).value(desktop.front()), "名 " + desktop.front());
  ASSERT_EQ(icons.calls.size(), before + 1);
  EXPECT_EQ(texts(icons.calls.back().args, "paths"), (EncodableList{desktop.front().toStdString()}));
}

// The entries of a path go when it leaves the last listing that showed it; a path no
// listing ever showed stays.
TEST_F(ShellClientsTest, PathsThatLeftEveryListingAreForgotten) {
  icons.reply = answerEveryPath;
  const QStringList all{"/g/a", "/g/both", "/g/b", "/g/tool"};
  // The paths the host is asked for again when names, flags and icons of `all` are
  // looked up (each lookup must ask for the same ones).
  auto askedAgain = [&]() -> QStringList {
    const size_t before = icons.calls.size();
    await(clients.fileIcons.displayNames(all));
    await(clients.fileIcons.hiddenPaths(all));
    await(clients.fileIcons.icons(all, 48));
    std::set<QStringList> perMethod;
    for (size_t i = before; i < icons.calls.size(); ++i) {
      QStringList asked;
      for (const auto& p : texts(icons.calls[i].args, "paths")) asked << QString::fromStdString(std::get<std::string>(p.variant()));
      perMethod.insert(asked);
    }
    if (perMethod.empty()) return {};
    EXPECT_EQ(icons.calls.size() - before, 3u);
    EXPECT_EQ(perMethod.size(), 1u);
    return *perMethod.begin();
  };
  int cardA = 0, cardB = 0;
  clients.fileIcons.setListed(&cardA, {"/g/a", "/g/both"});
  clients.fileIcons.setListed(&cardB, {"/g/b", "/g/both"});
  ASSERT_EQ(askedAgain(), all);
  struct Step {
    const char* what;
    const void* listing;
    QStringList paths;
    QStringList asked;
  };
  const Step steps[] = {
      {"nothing changed", &cardA, {"/g/a", "/g/both"}, {}},
      {"a path leaves its only listing", &cardA, {"/g/both"}, {"/g/a"}},
      {"a listing ends, its path is still in another", &cardA, {}, {}},
      {"the last listing ends", &cardB, {}, {"/g/both", "/g/b"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    clients.fileIcons.setListed(s.listing, s.paths);
    EXPECT_EQ(askedAgain(), s.asked);
  }
}

// Each client keeps caches of its own; an answer that arrives after its client is
// gone still completes the call.
TEST_F(ShellClientsTest, CachesBelongToTheirClient) {
  icons.reply = answerEveryPath;
  auto first = std::make_unique<FileIcons>(link.engineSide());
  EXPECT_EQ(await(first->displayNames({"/h/a"})).value("/h/a"), "名 /h/a");
  EXPECT_EQ(await(clients.fileIcons.displayNames({"/h/a"})).value("/h/a"), "名 /h/a");
  EXPECT_EQ(icons.calls.size(), 2u);

  QFuture<QHash<QString, QString>> late = first->displayNames({"/h/b"});
  QFuture<QHash<QString, IconBytes>> lateIcons = first->icons({"/h/b"}, 48);
  first.reset();
  EXPECT_EQ(await(late).value("/h/b"), "名 /h/b");
  EXPECT_EQ(await(lateIcons).value("/h/b"), kPngBytes);
  EXPECT_EQ(icons.calls.size(), 4u);
}

TEST_F(ShellClientsTest, MenuAndRenameRequests) {
  menu.reply = [](const Call& c) -> EncodableValue { return c.method == "showMenu" ? "view:large" : "/e/new"; };
  ShellMenuOptions card;
  card.folderCardMode = true;
  card.customItems = {{"card:add", "添加新卡片"}};
  card.viewItems = {{"large", "大图标"}, {"small", "小图标"}};
  card.viewCurrentId = "small";
  EXPECT_EQ(await(clients.shellMenu.show("/e", card)), "view:large");
  EXPECT_EQ(await(clients.shellMenu.show("/e/file")), "view:large");
  EXPECT_EQ(await(clients.shellMenu.show("")), std::nullopt);
  ASSERT_EQ(menu.calls.size(), 2u);
  auto item = [](const char* id, const char* title) { return EncodableValue(EncodableMap{{"id", id}, {"title", title}}); };
  EXPECT_EQ(menu.calls[0].args, EncodableValue(EncodableMap{
                                    {"path", "/e"},
                                    {"customItems", EncodableList{item("card:add", "添加新卡片")}},
                                    {"viewItems", EncodableList{item("large", "大图标"), item("small", "小图标")}},
                                    {"viewCurrentId", "small"},
                                    {"folderCardMode", true},
                                }));
  EXPECT_EQ(menu.calls[1].args, EncodableValue(EncodableMap{
                                    {"path", "/e/file"}, {"customItems", EncodableList{}}, {"viewItems", EncodableList{}}}));

  EXPECT_EQ(await(clients.shellMenu.rename("/e/old", " new ")), "/e/new");
  EXPECT_EQ(menu.calls.back().args, EncodableValue(EncodableMap{{"path", "/e/old"}, {"newName", " new "}}));
  EXPECT_EQ(await(clients.shellMenu.rename("/e/old", " \t ")), std::nullopt);
  EXPECT_EQ(await(clients.shellMenu.rename("", "x")), std::nullopt);
  EXPECT_EQ(menu.calls.size(), 3u);

  menu.reply = [](const Call&) { return EncodableValue("!error"); };
  EXPECT_EQ(await(clients.shellMenu.show("/e")), std::nullopt);
  menu.reply = [](const Call&) { return EncodableValue(5); };
  EXPECT_EQ(await(clients.shellMenu.rename("/e/old", "x")), std::nullopt);
}

TEST_F(ShellClientsTest, SystemActions) {
  struct Case { EncodableValue reply; bool expected; } cases[] = {
      {true, true}, {false, false}, {EncodableValue(), false}, {"yes", false}, {"!error", false},
  };
  for (const auto& c : cases) {
    system.reply = [&c](const Call&) { return c.reply; };
    EXPECT_EQ(await(clients.systemAction.execute("restart")), c.expected);
    EXPECT_EQ(await(clients.systemAction.executeExec("/usr/bin/tool")), c.expected);
    EXPECT_EQ(await(clients.systemAction.launchDefaultBrowser()), c.expected);
  }
  EXPECT_EQ(system.calls[0].args, EncodableValue(EncodableMap{{"action", "restart"}}));
  EXPECT_EQ(system.calls[1].args,
            EncodableValue(EncodableMap{{"path", "/usr/bin/tool"}, {"runMode", "normal"}, {"args", ""}}));
  EXPECT_EQ(system.calls[2].method, "launchDefaultBrowser");
  const size_t before = system.calls.size();
  EXPECT_FALSE(await(clients.systemAction.executeExec("")));
  EXPECT_EQ(await(clients.systemAction.resolveExecDisplayName("")), std::nullopt);
  EXPECT_EQ(system.calls.size(), before);  // neither asked the host

  system.reply = [](const Call&) { return EncodableValue("计算器"); };
  EXPECT_EQ(await(clients.systemAction.resolveExecDisplayName("/x/calc.desktop")), "计算器");
  system.reply = [](const Call&) { return EncodableValue("!error"); };
  EXPECT_EQ(await(clients.systemAction.resolveExecDisplayName("/x/calc.desktop")), std::nullopt);
}

// A host without the channels' handlers: every call fails soft.
TEST(ShellClientsWithoutHost, FailSoft) {
  engine::MessengerLink link;
  ShellClients clients{link.engineSide()};
  EXPECT_EQ(await(clients.fileIcons.icon("/nohost/a.png", 16)), std::nullopt);
  EXPECT_EQ(await(clients.fileIcons.hiddenPaths({"/nohost/.x", "/nohost/y"})), QSet<QString>{"/nohost/.x"});
  EXPECT_EQ(await(clients.shellMenu.show("/nohost")), std::nullopt);
  EXPECT_FALSE(await(clients.systemAction.execute("shutdown")));
}
