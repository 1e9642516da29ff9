// "vorlenta/shell_menu" through its channel: the menu is a real QMenu (offscreen),
// chosen with the keyboard like a user would; its entries act through the Linux
// back-ends (a fake file manager on a private bus, recording programs on PATH, the
// trash and templates of a desktop of our own).
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QUrl>
#include <QWidget>

#include "common/channels/shell_menu.h"
#include "host/channels/shell_menu_channel.h"
#include "host/native_log.h"
#include "host/platform/linux/freedesktop_file_manager.h"
#include "host/platform/linux/xdg_program_launcher.h"
#include "shell_test_support.h"
#include "support/qt_test_util.h"

using namespace shelltest;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using Args = std::vector<std::string>;
namespace menuWire = vorlenta::channels::shell_menu;

namespace {

QString plainText(const QAction* a) { return a->text().replace(QLatin1String("&&"), QLatin1String("&")); }

// The menu's entries as texts; "-" for a separator, "title >" for a submenu.
QStringList entries(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions())
    out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? plainText(a) + " >" : plainText(a));
  return out;
}

QAction* actionNamed(const QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && plainText(a) == text) return a;
  return nullptr;
}

void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

EncodableValue items(std::initializer_list<std::pair<const char*, const char*>> list) {
  EncodableList out;
  for (const auto& [id, title] : list) out.emplace_back(EncodableMap{{menuWire::kItemId, id}, {menuWire::kItemTitle, title}});
  return out;
}

class ShellMenuTest : public ::testing::Test {
 protected:
  ShellMenuTest()
      : files(bus.connect("client")), service(link.host(), &owner, files, launcher) {
    QDir().mkpath(folder());
    desktop.write("home/.local/share/applications/gedit.desktop",
                  "[Desktop Entry]\nType=Application\nName=Gedit\nMimeType=text/plain;\nExec=fakeapp %f\n");
  }
  QString folder() const { return desktop.root() + "/files"; }

  // Shows the menu of `args`, walks `choice` (entry titles, submenus first; empty:
  // dismiss with Escape) and answers what the channel answered.
  EncodableValue choose(EncodableMap args, const QStringList& choice, QStringList* shown = nullptr) {
    PendingCall call = startCall(link.link.engineSide(), menuWire::kChannel, menuWire::kShowMenu, std::move(args));
    EXPECT_TRUE(testutil::waitUntil([&] { return service.openMenu() && service.openMenu()->isVisible(); }))
        << "no menu";
    QMenu* menu = service.openMenu();
    if (!menu) return EncodableValue("no menu");
    if (shown) *shown = entries(menu);
    if (choice.isEmpty()) key(menu, Qt::Key_Escape);
    for (qsizetype i = 0; i < choice.size(); ++i) {
      QAction* action = actionNamed(menu, choice[i]);
      EXPECT_NE(action, nullptr) << choice[i].toStdString() << " not in " << entries(menu).join('|').toStdString();
      if (!action) return EncodableValue("no entry");
      menu->setActiveAction(action);
      if (i + 1 < choice.size()) {
        EXPECT_TRUE(testutil::waitUntil([&] { return action->menu()->isVisible(); }));
        menu = action->menu();
      }
    }
    if (!choice.isEmpty()) key(menu, Qt::Key_Return);
    EXPECT_TRUE(testutil::waitUntil([&] { return call.done(); })) << "no answer";
    testutil::drainEvents();
    return *call.answer;
  }
  EncodableValue rename(const std::string& path, const std::string& newName) {
    return link.call(menuWire::kChannel, menuWire::kRename, EncodableMap{{menuWire::kArgPath, path}, {menuWire::kArgNewName, newName}});
  }

  TestDesktop desktop;
  FakePrograms programs{{"xdg-open", "fakeapp"}};
  PrivateBus bus;
  FakeFileManager fileManager;
  QWidget owner;
  Link link;
  host::platform::XdgProgramLauncher launcher;
  host::platform::FreedesktopFileManager files;
  host::ShellMenuService service;
};

}  // namespace

TEST_F(ShellMenuTest, ItemMenu) {
  QDBusConnection served = serve(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", &fileManager);
  const QString notes = desktop.write("files/notes & more.txt", "hello");
  const std::string path = notes.toStdString();
  const std::string uri = QUrl::fromLocalFile(notes).toString(QUrl::FullyEncoded).toStdString();
  const EncodableMap args{
      {menuWire::kArgPath, path},
      {menuWire::kArgCustomItems, items({{"", "skipped"}, {"pin", "固定到首页"}, {"x", "A & B"}})},
  };
  QStringList shown;
  EXPECT_EQ(choose(args, {}, &shown), EncodableValue());  // dismissed
  EXPECT_EQ(shown, (QStringList{"打开", "打开方式 >", "移到回收站", "属性", "-", "打开文件所在的位置", "重命名…",
                                "拷贝路径", "-", "固定到首页", "A & B"}));

  struct Case { QStringList choice; EncodableValue answer; } cases[] = {
      {{"重命名…"}, "rename"},
      {{"固定到首页"}, "pin"},  // the first shown custom entry: the one with an empty id is skipped
      {{"A & B"}, "x"},
      {{"拷贝路径"}, "copyPath"},
      {{"打开"}, "open"},
      {{"打开方式", "Gedit"}, "openWith"},
      {{"打开文件所在的位置"}, "reveal"},
      {{"属性"}, "info"},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(args, c.choice), c.answer) << c.choice.join('/').toStdString();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), notes);
  EXPECT_TRUE(QFile::exists(notes));  // "rename" only tells the app
  auto started = programs.waitForCalls(2);
  std::sort(started.begin(), started.end());  // the two may start in the same instant
  EXPECT_EQ(started, (std::vector<Args>{{"fakeapp", path}, {"xdg-open", path}}));
  EXPECT_TRUE(testutil::waitUntil([&] { return fileManager.calls.size() == 2; }));
  EXPECT_EQ(fileManager.calls, (QStringList{QString::fromStdString("ShowItems " + uri),
                                            QString::fromStdString("ShowItemProperties " + uri)}));

  // Without a file manager on the bus: no properties, and "reveal" opens the folder.
  served.unregisterService("org.freedesktop.FileManager1");
  EXPECT_EQ(choose(args, {"属性"}), EncodableValue("infoFailed"));
  EXPECT_EQ(choose(args, {"打开文件所在的位置"}), EncodableValue("reveal"));
  EXPECT_EQ(programs.waitForCalls(3).back(), (Args{"xdg-open", folder().toStdString()}));

  // Moving to the trash: gone here, kept in the user's trash.
  EXPECT_EQ(choose(args, {"移到回收站"}), EncodableValue("delete"));
  EXPECT_FALSE(QFile::exists(notes));
  EXPECT_TRUE(QFile::exists(desktop.home() + "/.local/share/Trash/files/notes & more.txt"));
}

TEST_F(ShellMenuTest, FolderCardMenu) {
  desktop.write("home/.config/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"$HOME/模板\"\n");
  desktop.write("home/模板/文档.txt", "template text");
  desktop.write("home/模板/表格.csv", "a,b");
  const EncodableMap args{
      {menuWire::kArgPath, folder().toStdString() + "//"},
      {menuWire::kArgFolderCardMode, true},
      {menuWire::kArgViewItems, items({{"large", "大图标"}, {"medium", "中图标"}, {"small", "小图标"}})},
      {menuWire::kArgViewCurrentId, "medium"},
      {menuWire::kArgCustomItems, items({{"card:add", "添加新卡片"}, {"card:delete", "删除卡片"}})},
  };
  QStringList shown;
  EXPECT_EQ(choose(args, {"显示", "大图标"}, &shown), EncodableValue("view:large"));
  EXPECT_EQ(shown, (QStringList{"新建 >", "-", "显示 >", "用文件管理器打开", "属性", "拷贝路径", "-", "添加新卡片",
                                "删除卡片"}));
  struct Case { QStringList choice; EncodableValue answer; } cases[] = {
      {{"新建", "文件夹"}, "newFolder"},
      {{"新建", "文档"}, "newFile"},
      {{"新建", "文档"}, "newFile"},
      {{"删除卡片"}, "card:delete"},
      {{"用文件管理器打开"}, "open"},
      {{"拷贝路径"}, "copyPath"},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(args, c.choice), c.answer) << c.choice.join('/').toStdString();
  // The app makes the new folder itself; templates are copied, never over an existing file.
  EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"文档 (2).txt", "文档.txt"}));
  EXPECT_EQ(programs.waitForCalls(1), (std::vector<Args>{{"xdg-open", folder().toStdString()}}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), folder());  // without the trailing slashes

  // The view submenu ticks the current entry only.
  PendingCall call = startCall(link.link.engineSide(), menuWire::kChannel, menuWire::kShowMenu, args);
  ASSERT_TRUE(testutil::waitUntil([&] { return service.openMenu() != nullptr; }));
  const QMenu* views = actionNamed(service.openMenu(), "显示")->menu();
  for (const QAction* a : views->actions()) EXPECT_EQ(a->isChecked(), a->text() == "中图标") << a->text().toStdString();
  // A second menu closes the first, which answers null.
  PendingCall second = startCall(link.link.engineSide(), menuWire::kChannel, menuWire::kShowMenu,
                                 EncodableMap{{menuWire::kArgPath, folder().toStdString()}});
  ASSERT_TRUE(testutil::waitUntil([&] { return call.done(); }));
  EXPECT_EQ(*call.answer, EncodableValue());
  ASSERT_TRUE(service.openMenu());
  key(service.openMenu(), Qt::Key_Escape);
  ASSERT_TRUE(testutil::waitUntil([&] { return second.done(); }));
  EXPECT_EQ(*second.answer, EncodableValue());
}

// An open the system refuses answers "openFailed", so that the app can say so: a program
// whose Exec line puts the file inside a quoted argument, a terminal program with no
// terminal installed, a launcher whose own Exec line is refused, a folder with no opener.
// Programs that start still answer as before.
TEST_F(ShellMenuTest, ARefusedOpenIsToldApartFromOneThatStarted) {
  desktop.write("home/.local/share/applications/quoted.desktop",
                "[Desktop Entry]\nType=Application\nName=Quoted\nMimeType=text/plain;\nExec=fakeapp \"--file=%f\"\n");
  desktop.write("home/.local/share/applications/console.desktop",
                "[Desktop Entry]\nType=Application\nName=Console\nMimeType=text/plain;\nTerminal=true\n"
                "Exec=fakeapp --console %f\n");
  const std::string notes = desktop.write("files/notes.txt", "hello").toStdString();
  const std::string launcher = desktop.writeLauncher("files/run.desktop",
                                                     "[Desktop Entry]\nType=Application\nName=Run\n"
                                                     "Exec=fakeapp \"--x=%k\"\n").toStdString();
  hosttest::ScopedEnv onlyFakes("PATH", programs.dir().toUtf8());  // no terminal emulator
  const EncodableMap item{{menuWire::kArgPath, notes}};
  struct Case { const char* what; EncodableMap args; QStringList choice; EncodableValue answer; } cases[] = {
      {"quoted field code", item, {"打开方式", "Quoted"}, "openFailed"},
      {"terminal program, no terminal", item, {"打开方式", "Console"}, "openFailed"},
      {"a program that starts", item, {"打开方式", "Gedit"}, "openWith"},
      {"a refused launcher", {{menuWire::kArgPath, launcher}}, {"打开"}, "openFailed"},
      {"a document", item, {"打开"}, "open"},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(c.args, c.choice), c.answer) << c.what;
  auto started = programs.waitForCalls(2);
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<Args>{{"fakeapp", notes}, {"xdg-open", notes}})) << "the refused ones started nothing";
  QFile log(host::nativeLogPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
  EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("[SYS] launch refused: ")), 3);

  // The folder card's 用文件管理器打开 with no opener on the system, and 打开文件所在的位置
  // with neither a file manager on the bus nor an opener: nothing started, and the
  // answer says so once the attempt is over.
  ASSERT_TRUE(QFile::remove(programs.dir() + "/xdg-open"));
  EXPECT_EQ(choose({{menuWire::kArgPath, folder().toStdString()}, {menuWire::kArgFolderCardMode, true}},
                   {"用文件管理器打开"}),
            EncodableValue("openFailed"));
  EXPECT_EQ(choose(item, {"打开文件所在的位置"}), EncodableValue("openFailed"));
  log.close();
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("xdg-open did not start")), 1);
}

TEST_F(ShellMenuTest, NoMenuWithoutAPath) {
  EXPECT_EQ(link.call(menuWire::kChannel, menuWire::kShowMenu, EncodableMap{{menuWire::kArgPath, ""}}), errorAnswer("bad_args"));
  EXPECT_EQ(link.call(menuWire::kChannel, menuWire::kShowMenu), errorAnswer("bad_args"));
  EXPECT_EQ(link.call(menuWire::kChannel, menuWire::kShowMenu, EncodableMap{{menuWire::kArgPath, "/no/such/file"}}),
            EncodableValue());
  EXPECT_EQ(service.openMenu(), nullptr);
  EXPECT_EQ(link.call(menuWire::kChannel, "invoke"), EncodableValue(EncodableMap{{"notImplemented", true}}));
}

TEST_F(ShellMenuTest, RenameNeverReplaces) {
  const std::string a = desktop.write("files/a.txt", "A").toStdString();
  const std::string b = desktop.write("files/b.txt", "B").toStdString();
  const std::string dir = folder().toStdString() + "/sub";
  QDir().mkpath(QString::fromStdString(dir));
  const std::string base = folder().toStdString() + "/";
  struct Case { std::string path, newName; EncodableValue answer; } cases[] = {
      {a, "b.txt", EncodableValue()},                      // taken: refused, both kept
      {a, "a.txt", EncodableValue(a)},                     // unchanged
      {a, " \tc.txt ", EncodableValue(base + "c.txt")},    // trimmed
      {base + "c.txt", "C.txt", EncodableValue(base + "C.txt")},  // only the letter case
      {base + "C.txt", "..", EncodableValue()},
      {base + "C.txt", ".", EncodableValue()},
      {base + "C.txt", "x/y", EncodableValue()},
      {base + "C.txt", std::string("x\0y", 3), EncodableValue()},
      {base + "C.txt", "   ", EncodableValue()},
      {base + "C.txt", "sub", EncodableValue()},           // a folder of that name exists
      {dir + "/", "renamed dir", EncodableValue(base + "renamed dir")},
      {base + "missing", "m2", EncodableValue()},
      {"", "x", EncodableValue()},
  };
  for (const Case& c : cases) EXPECT_EQ(rename(c.path, c.newName), c.answer) << c.path << " -> " << c.newName;
  EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"C.txt", "b.txt", "renamed dir"}));
  QFile kept(folder() + "/b.txt");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "B");
}
