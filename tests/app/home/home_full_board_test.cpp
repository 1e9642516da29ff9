// The home board with its folder grids and top bar, over a real store: the icon
// positions follow the card's rows from any writer, a folder card shows its folder with
// the card's sort and icon size and goes quiet in edit mode, a new folder made from the
// card's menu is numbered and renamed in its grid, a refresh of a folder that is gone
// keeps the saved positions, and the top bar drives the page's edit mode and requests.
// Screenshots of the board with a desktop of files, light, dark and in edit mode.

#include "app/core/account/public_config.h"
#include "app/core/shell/shell_clients.h"
#include "app/core/database/open_database.h"
#include "app/core/foundation/shared_preferences.h"
#include "app/modules/home/board/card_shell.h"
#include "app/modules/home/board/home_board.h"
#include "app/modules/home/board/home_position_store.h"
#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/folder/folder_icon_grid.h"
#include "app/modules/home/state/home_state.h"
#include "app/modules/home/topbar/announcement_ticker.h"
#include "app/platform/desktop/animation_switch.h"
#include "support/fake_motion_source.h"
#include "app/modules/home/topbar/home_top_bar.h"
#include "app/settings/settings_test_env.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/free_card/free_card.h"
#include "common/clock.h"
#include "common/futures.h"
#include "home_test_store.h"
#include "app/widgets/toast/center_toast.h"
#include "engine/binary_messenger.h"
#include "host/channels/shell_menu_channel.h"
#include "host/native_log.h"
#include "host/platform/linux/freedesktop_file_manager.h"
#include "host/platform/linux/xdg_program_launcher.h"
#include "host/shell/shell_test_support.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace app::home;
using testutil::await;
using testutil::waitUntil;
namespace futures = vorlenta::futures;

void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write("x");
}

// Shell services without a host: nothing hidden, no display names or icons, opening
// recorded.
app::home::FolderShellServices quietShell(QStringList* opened) {
  app::home::FolderShellServices s;
  s.hiddenPaths = [](const QStringList&) { return futures::readyFuture(QSet<QString>()); };
  s.displayNames = [](const QStringList&) { return futures::readyFuture(QHash<QString, QString>()); };
  s.icons = [](const QStringList&, double) {
    return futures::readyFuture(QHash<QString, app::shell::IconBytes>());
  };
  s.rememberDisplayName = [](const QString&, const QString&) {};
  s.showMenu = [](const QString&) { return futures::readyFuture(std::optional<QString>()); };
  s.rename = [](const QString&, const QString&) { return futures::readyFuture(std::optional<QString>()); };
  s.open = [opened](const QString& path) {
    *opened << path;
    return futures::readyFuture(true);
  };
  s.log = [](const QString&) {};
  s.watchDebounceMs = 100;
  return s;
}

class HomeFullBoardTest : public ::testing::Test, protected testhome::HomeTestStore {
 protected:
  void SetUp() override {
    openStore();
    positions = std::make_unique<HomePositionStore>(*state);
  }
  void TearDown() override {
    board.reset();
    positions.reset();
    closeStore();
  }

  // The board's deps with the folder grids' and the top bar's services.
  HomeCanvasDeps fullDeps(app::account::PublicConfig* config = nullptr) {
    HomeCanvasDeps deps;
    deps.state = state.get();
    deps.prefs = prefs.get();
    deps.folderShell = quietShell(&opened);
    if (hostMenu) {
      deps.folderShell->showMenu = [menu = hostMenu](const QString& path) { return menu->show(path); };
      deps.shellMenu = hostMenu;
    }
    deps.positions = positions.get();
    TopBarServices bar;
    bar.config = config;
    bar.openUrl = [](const QUrl&) {};
    bar.animations = &stillDesktop;
    deps.topBar = bar;
    return deps;
  }
  QString addFolderCard(const QString& folder, const QString& source = QStringLiteral("folder")) {
    NewHomeCard c;
    c.source = source;
    c.target = folder;
    c.sortBy = QStringLiteral("name");
    c.sortDesc = false;
    c.x = 0;
    c.y = 0;
    c.w = 420;
    c.h = 320;
    c.title = QStringLiteral("资料");
    return await(dao->insertCard(c));
  }
  void openBoard(app::widgets::Brightness brightness = app::widgets::Brightness::light, QSize size = {900, 600},
                 app::account::PublicConfig* config = nullptr) {
    board = std::make_unique<HomeBoard>(fullDeps(config));
    app::widgets::setThemeBrightness(board.get(), brightness);
    board->resize(size);
    board->show();
    ASSERT_TRUE(waitUntil([&] { return !board->canvas()->cardOrder().isEmpty(); }));
  }
  // The card's grid once its listing has `count` entries.
  FolderIconGrid* listedGrid(const QString& cardId, size_t count) {
    FolderIconGrid* g = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      g = board->canvas()->folderGrid(cardId);
      return g && g->listing() && g->entries().size() == count;
    })) << "the card's grid did not list " << count << " entries";
    return g;
  }
  std::vector<app::db::HomeCardItem> items(const QString& cardId) { return await(dao->getItems(cardId)); }

  // A desktop that has animations off: the announcements never scroll in screenshots.
  testutil::FakeMotionDesktop quietDesktop{false, {}};
  app::platform::AnimationSwitch stillDesktop{quietDesktop.source()};
  std::unique_ptr<HomePositionStore> positions;
  std::unique_ptr<HomeBoard> board;
  QStringList opened;
  QTemporaryDir dir;
  app::shell::ShellMenu* hostMenu = nullptr;  // the menus of the cards and icons: none without a host
};

// The host's real context menu over a channel, with its Linux back-ends: programs found
// in a desktop of the test's own, started through recording stand-ins on PATH.
struct RealHostMenu {
  RealHostMenu() : files(bus.connect("client")), service(link.hostSide(), &owner, files, launcher) {}

  // Walks the shown menu's entries by title (submenus first) and chooses the last.
  void choose(const QStringList& titles) {
    ASSERT_TRUE(waitUntil([&] { return service.openMenu() && service.openMenu()->isVisible(); })) << "no menu";
    QMenu* menu = service.openMenu();
    for (qsizetype i = 0; i < titles.size(); ++i) {
      QAction* action = nullptr;
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->text() == titles[i]) action = a;
      ASSERT_NE(action, nullptr) << titles[i].toStdString();
      menu->setActiveAction(action);
      if (i + 1 < titles.size()) {
        ASSERT_TRUE(waitUntil([&] { return action->menu()->isVisible(); }));
        menu = action->menu();
      }
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &enter);
    ASSERT_TRUE(waitUntil([&] { return !service.openMenu(); })) << "the menu stays";
  }
  int refusals() const {
    QFile log(host::nativeLogPath());
    return log.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(log.readAll()).count(QStringLiteral("[SYS] launch refused: ")))
                                         : 0;
  }

  shelltest::PrivateBus bus;
  QWidget owner;
  engine::MessengerLink link;
  host::platform::XdgProgramLauncher launcher;
  host::platform::FreedesktopFileManager files;
  host::ShellMenuService service;
  app::shell::ShellClients clients{link.engineSide()};
};

QStringList toasts(QWidget* root) {
  QStringList out;
  for (auto* t : root->findChildren<app::widgets::CenterToast*>()) out << t->message();
  return out;
}

TEST_F(HomeFullBoardTest, PositionStoreFollowsTheCardsRowsWhoeverWritesThem) {
  HomePositionStore& store = *positions;
  QStringList changed;
  QObject::connect(&store, &HomePositionStore::itemPositionsChanged, [&](const QString& id) { changed << id; });
  store.retain("c1");
  store.retain("c1");
  ASSERT_TRUE(waitUntil([&] { return changed == QStringList{"c1"}; })) << "the first answer is announced";
  changed.clear();

  await(store.saveItemPositions("c1", {{"/d/a", QPointF(100, 0)}, {"/d/b", QPointF(0, 118)}}));
  ASSERT_TRUE(waitUntil([&] { return changed == QStringList{"c1"}; }));
  EXPECT_EQ(await(store.itemPositions("c1")), (app::home::SavedPositions{{"/d/a", QPointF(100, 0)}, {"/d/b", QPointF(0, 118)}}));
  // Another card's rows change the table but not this card's positions.
  changed.clear();
  await(dao->saveItemPositions("c2", {{"/e/x", QPointF(0, 0)}}));
  testutil::drainEvents(20);
  EXPECT_TRUE(changed.isEmpty());
  // A writer other than the store (a sort change clears the card's positions).
  await(dao->clearItemPositions("c1"));
  ASSERT_TRUE(waitUntil([&] { return changed == QStringList{"c1"}; }));
  EXPECT_TRUE(await(store.itemPositions("c1")).isEmpty());

  await(store.saveItemPositions("c1", {{"/d/a", QPointF(100, 0)}, {"/d/b", QPointF(0, 118)}}));
  EXPECT_EQ(await(store.pruneItemPositions("c1", {"/d/a"})), 1);
  await(store.deleteItemPosition("c1", "/d/a"));
  EXPECT_TRUE(await(store.itemPositions("c1")).isEmpty());

  // Held twice, released twice.
  store.release("c1");
  EXPECT_TRUE(store.watching("c1"));
  store.release("c1");
  EXPECT_FALSE(store.watching("c1"));

  // Another database (an account switch): the held cards are read there anew.
  await(store.saveItemPositions("c1", {{"/d/a", QPointF(100, 0)}}));
  changed.clear();
  store.retain("c1");
  ASSERT_TRUE(waitUntil([&] { return changed == QStringList{"c1"}; })) << "the first answer is announced";
  changed.clear();
  auto otherDb = app::db::openInMemoryDatabase({});
  state->bindDao(std::make_shared<HomeDao>(otherDb, &clock));
  ASSERT_TRUE(waitUntil([&] { return changed == QStringList{"c1"}; }));
  EXPECT_TRUE(await(store.itemPositions("c1")).isEmpty());
  store.release("c1");

  // Without a database every operation fails instead of answering nothing.
  state->bindDao(nullptr);
  EXPECT_ANY_THROW(await(store.itemPositions("c1")));
  EXPECT_ANY_THROW(await(store.pruneItemPositions("c1", {})));
  EXPECT_ANY_THROW(await(store.saveItemPositions("c1", {{"/d/a", QPointF()}})));
}

TEST_F(HomeFullBoardTest, FolderCardShowsItsFolderWithTheCardsSortAndIconSizeAndEditModeQuietsIt) {
  const QDir root(dir.path());
  root.mkdir("sub");
  touch(root.filePath("a.txt"));
  touch(root.filePath("b.txt"));
  const QString id = addFolderCard(dir.path());
  openBoard();
  FolderIconGrid* grid = listedGrid(id, 3);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(board->canvas()->cardWidget(id)->findChild<FolderIconGrid*>(), grid) << "the card's body is the grid";
  EXPECT_EQ(grid->folderPath(), dir.path());
  EXPECT_EQ(grid->cellGeometry().iconEdge, 48);
  EXPECT_EQ(grid->entries().back().name, "b.txt");
  EXPECT_TRUE(grid->interactive());

  // Icon size and sort change the shown grid in place: it keeps its listing painted and
  // its selection.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(root.filePath("b.txt")).center());
  ASSERT_EQ(grid->selectedPath(), root.filePath("b.txt"));
  HomeCardChanges large;
  large.iconSize = QStringLiteral("large");
  await(dao->updateCard(id, large));
  ASSERT_TRUE(waitUntil([&] { return board->canvas()->folderGrid(id) && board->canvas()->folderGrid(id)->cellGeometry().iconEdge == 64; }));
  EXPECT_EQ(board->canvas()->folderGrid(id), grid);
  EXPECT_EQ(grid->entries().size(), 3u);
  HomeCardChanges desc;
  desc.sortBy = QStringLiteral("name");
  desc.sortDesc = true;
  await(dao->updateCard(id, desc));
  ASSERT_TRUE(waitUntil([&] {
    FolderIconGrid* g = board->canvas()->folderGrid(id);
    return g && g->entries().size() == 3 && g->entries().back().name == "a.txt";
  })) << "names descending";
  EXPECT_EQ(board->canvas()->folderGrid(id), grid);
  EXPECT_EQ(grid->selectedPath(), root.filePath("b.txt"));
  EXPECT_EQ(board->canvas()->folderGrid(id)->cellGeometry().iconEdge, 64);

  state->setEditing(true);
  EXPECT_FALSE(board->canvas()->folderGrid(id)->interactive());
  // A change made in edit mode leaves the grid quiet.
  HomeCardChanges small;
  small.iconSize = QStringLiteral("small");
  await(dao->updateCard(id, small));
  ASSERT_TRUE(waitUntil([&] { return board->canvas()->folderGrid(id) && board->canvas()->folderGrid(id)->cellGeometry().iconEdge == 32; }));
  EXPECT_FALSE(board->canvas()->folderGrid(id)->interactive());
  state->setEditing(false);
  EXPECT_TRUE(board->canvas()->folderGrid(id)->interactive());

  // A double click opens the entry through the shell.
  grid = listedGrid(id, 3);
  const QPoint at = grid->cellRect(root.filePath("a.txt")).center();
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(waitUntil([&] { return opened.contains(root.filePath("a.txt")); }));
}

TEST_F(HomeFullBoardTest, CardMenuNewFolderAndNewEntriesAreRenamedInTheCardsGrid) {
  const QDir root(dir.path());
  touch(root.filePath("a.txt"));
  root.mkdir(QString::fromUtf8("新建文件夹"));
  QTemporaryDir other;
  QTemporaryDir gone;
  const QString id = addFolderCard(dir.path());
  const QString otherId = addFolderCard(other.path());
  const QString goneId = addFolderCard(gone.path());
  openBoard();
  HomeCanvas* canvas = board->canvas();
  ASSERT_NE(listedGrid(goneId, 0), nullptr);
  FolderIconGrid* grid = listedGrid(id, 2);
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(listedGrid(otherId, 0), nullptr);
  EXPECT_EQ(grid->listedPaths(), (QSet<QString>{root.filePath("a.txt"), root.filePath(QString::fromUtf8("新建文件夹"))}));

  // "newFolder" of the card's menu: the next free name, listed and renamed in this
  // card's grid only.
  const QString made = root.filePath(QString::fromUtf8("新建文件夹 (2)"));
  canvas->applyFolderMenuAnswer(id, QStringLiteral("newFolder"), grid->listedPaths());
  ASSERT_TRUE(waitUntil([&] { return grid->renamingPath() == made; }));
  EXPECT_TRUE(QFileInfo(made).isDir());
  EXPECT_FALSE(canvas->folderGrid(otherId)->renamingPath().has_value());
  EXPECT_TRUE(QDir(other.path()).isEmpty()) << "nothing made in the other card's folder";
  grid->cancelRename();

  // A card whose folder is gone makes nothing.
  ASSERT_TRUE(gone.remove());
  canvas->applyFolderMenuAnswer(goneId, QStringLiteral("newFolder"), {});
  testutil::drainEvents(20);
  EXPECT_FALSE(QFileInfo::exists(gone.path()));

  // Another entry of the menu (a file from a template): an entry new against the paths
  // listed when the menu opened is renamed, even when the folder was listed meanwhile.
  const QSet<QString> before = grid->listedPaths();
  touch(root.filePath("new.txt"));
  ASSERT_TRUE(waitUntil([&] { return grid->listedPaths().contains(root.filePath("new.txt")); }))
      << "the watch lists the new file";
  canvas->applyFolderMenuAnswer(id, QStringLiteral("template:text"), before);
  ASSERT_TRUE(waitUntil([&] { return grid->renamingPath() == root.filePath("new.txt"); }));
  grid->cancelRename();

  // Two new entries: unclear which one the user made, none is renamed.
  const QSet<QString> beforeTwo = grid->listedPaths();
  touch(root.filePath("x.txt"));
  touch(root.filePath("y.txt"));
  canvas->applyFolderMenuAnswer(id, QStringLiteral("template:text"), beforeTwo);
  ASSERT_TRUE(waitUntil([&] { return grid->listedPaths().contains(root.filePath("y.txt")); }));
  testutil::drainEvents(20);
  EXPECT_FALSE(grid->renamingPath().has_value());

  // A right press on an icon is taken, so the card behind it stays silent.
  const QPoint icon = grid->cellRect(root.filePath("a.txt")).center();
  QMouseEvent press(QEvent::MouseButtonPress, icon, grid->viewport()->mapToGlobal(icon), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &press);
  EXPECT_TRUE(state->takeIfSameRightClick(grid->viewport()->mapToGlobal(QPointF(icon))));
  QMouseEvent release(QEvent::MouseButtonRelease, icon, grid->viewport()->mapToGlobal(icon), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &release);

  // The refresh icon drops the saved positions of entries that are gone.
  await(dao->saveItemPositions(id, {{root.filePath("a.txt"), QPointF(100, 0)}, {root.filePath("gone.txt"), QPointF()}}));
  board->canvas()->shell(id)->refreshIcon()->click();
  ASSERT_TRUE(waitUntil([&] { return items(id).size() == 1; }));
  EXPECT_EQ(items(id).front().itemKey, root.filePath("a.txt"));

  // The folder goes away: the refresh icon lists an error, and the saved positions stay
  // for when it is back.
  ASSERT_TRUE(QDir(dir.path()).removeRecursively());
  ASSERT_TRUE(waitUntil([&] { return grid->listing() && grid->listing()->error.has_value(); }));
  board->canvas()->shell(id)->refreshIcon()->click();
  testutil::drainEvents(20);
  EXPECT_EQ(items(id).size(), 1u);
}

// An open that the system refuses, chosen from the host's menu of an icon or of a folder
// card, says "无法打开「…」" and leaves the host's log line; an open that starts says
// nothing. Refused: a program whose Exec line holds the file inside a quoted argument, a
// terminal program with no terminal installed, a folder with no opener.
TEST_F(HomeFullBoardTest, AnOpenTheSystemRefusesSaysSo) {
  shelltest::TestDesktop desktop;
  shelltest::FakePrograms programs{{"fakeapp"}};
  RealHostMenu host;  // its bus daemon found on the whole PATH
  hosttest::ScopedEnv onlyFakes("PATH", programs.dir().toUtf8());  // no terminal, no xdg-open
  desktop.write("home/.local/share/applications/quoted.desktop",
                "[Desktop Entry]\nType=Application\nName=Quoted\nMimeType=text/plain;\nExec=fakeapp \"--file=%f\"\n");
  desktop.write("home/.local/share/applications/console.desktop",
                "[Desktop Entry]\nType=Application\nName=Console\nMimeType=text/plain;\nTerminal=true\n"
                "Exec=fakeapp --console %f\n");
  desktop.write("home/.local/share/applications/plain.desktop",
                "[Desktop Entry]\nType=Application\nName=Plain\nMimeType=text/plain;\nExec=fakeapp --plain %f\n");
  hostMenu = &host.clients.shellMenu;
  const QString notes = QDir(dir.path()).filePath("notes.txt");
  touch(notes);
  const QString id = addFolderCard(dir.path());
  openBoard();
  FolderIconGrid* grid = listedGrid(id, 1);
  ASSERT_NE(grid, nullptr);
  const QPoint icon = grid->cellRect(notes).center();
  const auto openWith = [&](const QString& program) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, icon, grid->viewport()->mapToGlobal(icon), Qt::RightButton,
                    type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(grid->viewport(), &e);
    }
    host.choose({QStringLiteral("打开方式"), program});
  };

  const QString refused = QStringLiteral("无法打开「notes.txt」");
  openWith(QStringLiteral("Quoted"));
  EXPECT_TRUE(waitUntil([&] { return toasts(board.get()).contains(refused); })) << "a quoted field code";
  EXPECT_EQ(host.refusals(), 1);
  qDeleteAll(board->findChildren<app::widgets::CenterToast*>());
  openWith(QStringLiteral("Console"));
  EXPECT_TRUE(waitUntil([&] { return toasts(board.get()).contains(refused); })) << "a terminal program, no terminal";
  EXPECT_EQ(host.refusals(), 2);
  qDeleteAll(board->findChildren<app::widgets::CenterToast*>());
  EXPECT_TRUE(programs.calls().empty());

  // A program that starts: no word of it.
  openWith(QStringLiteral("Plain"));
  EXPECT_EQ(programs.waitForCalls(1).back(), (std::vector<std::string>{"fakeapp", "--plain", notes.toStdString()}));
  testutil::drainEvents(20);
  EXPECT_TRUE(toasts(board.get()).isEmpty());

  // The card's own menu: 用文件管理器打开 with no opener on the system, then with one.
  board->canvas()->openCardMenu(id, QPointF(1, 1));
  host.choose({QStringLiteral("用文件管理器打开")});
  EXPECT_TRUE(waitUntil([&] { return toasts(board.get()).contains(QStringLiteral("无法打开「资料」")); }));
  qDeleteAll(board->findChildren<app::widgets::CenterToast*>());
  programs.add(QStringLiteral("xdg-open"));
  board->canvas()->openCardMenu(id, QPointF(1, 1));
  host.choose({QStringLiteral("用文件管理器打开")});
  EXPECT_EQ(programs.waitForCalls(2).back(), (std::vector<std::string>{"xdg-open", dir.path().toStdString()}));
  testutil::drainEvents(20);
  EXPECT_TRUE(toasts(board.get()).isEmpty());
  EXPECT_EQ(host.refusals(), 2) << "only the launches of programs are logged as refused";
  hostMenu = nullptr;
  board.reset();
}

TEST_F(HomeFullBoardTest, TopBarDrivesEditModeAndPostsTheBoardsRequests) {
  openBoard();
  QWidget* bar = board->topBar();
  auto* top = qobject_cast<HomeTopBar*>(bar);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(bar->height(), 42);
  QTest::mouseClick(top->editButton(), Qt::LeftButton);
  EXPECT_TRUE(state->editing());
  EXPECT_TRUE(top->doneButton()->isVisible());
  QTest::mouseClick(top->addButton(), Qt::LeftButton);
  ASSERT_TRUE(state->addRequest().has_value());
  EXPECT_FALSE(state->addRequest()->position.has_value()) << "the canvas centres the new card";
  state->setAddRequest(std::nullopt);  // no card editor here
  QTest::mouseClick(top->doneButton(), Qt::LeftButton);
  EXPECT_FALSE(state->editing());
  EXPECT_TRUE(top->editButton()->isVisible());
  state->setEditing(true);
  EXPECT_TRUE(top->editing()) << "the bar follows the page";

  const QPoint at(400, 20);
  QTest::mousePress(bar, Qt::RightButton, {}, at);
  ASSERT_TRUE(state->blankMenuRequest().has_value());
  EXPECT_EQ(*state->blankMenuRequest(), QPointF(bar->mapToGlobal(at)));
}

TEST_F(HomeFullBoardTest, WiredSeededBoardWithDesktopFilesInBothThemesAndEditMode) {
  // The test's home: a desktop with files, a home folder with folders.
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  ASSERT_TRUE(QDir().mkpath(desktop));
  for (const char* name : {"季度报告.docx", "旅行照片.jpg", "待办清单.txt", "会议纪要.md"})
    touch(QDir(desktop).filePath(QString::fromUtf8(name)));
  QDir(desktop).mkdir(QString::fromUtf8("项目资料"));
  const QDir home(QDir::homePath());
  for (const char* name : {"Documents", "Downloads", "Music", "Pictures"}) home.mkpath(name);

  settingstest::MemoryPrefs configPrefs;
  app::account::PublicConfig config(configPrefs);
  ASSERT_TRUE(config.apply(app::api::Json::parse(
      R"({"announcements":[{"content":"欢迎使用栖木工作台","color":"default","duration_seconds":6}]})")));
  openBoard(app::widgets::Brightness::light, {1366, 768}, &config);
  ASSERT_TRUE(waitUntil([&] { return board->canvas()->cardOrder().size() == 7; })) << "the board was seeded";
  QString desktopId;
  for (const auto& c : state->cards())
    if (c.source == QLatin1String("desktop")) desktopId = c.id;
  FolderIconGrid* grid = listedGrid(desktopId, 5);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->folderPath(), desktop);
  auto* top = qobject_cast<app::home::HomeTopBar*>(board->topBar());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->ticker()->sizeHint().isEmpty(), false) << "the announcement is shown";
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("home_wired_board_light"), *board);
  state->setEditing(true);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("home_wired_board_edit_light"), *board);
  app::widgets::setThemeBrightness(board.get(), app::widgets::Brightness::dark);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("home_wired_board_edit_dark"), *board);
  state->setEditing(false);
  testutil::drainEvents(10);
  testutil::saveScreenshot(QStringLiteral("home_wired_board_dark"), *board);
}

}  // namespace
