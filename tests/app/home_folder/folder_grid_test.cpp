// The folder icon grid in a window (offscreen): drawing in both themes, dragging an
// icon onto a taken cell, renaming in place (F2, Enter, Escape, a click elsewhere, the
// app going inactive, refused names), the new folder, the entry menu of the host with
// its answers, and the file information dialog.
#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/core/shell/shell_clients.h"
#include "app/modules/home/folder/file_info_dialog.h"
#include "app/modules/home/folder/folder_icon_grid.h"
#include "app/modules/home/folder/rename_field.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/toast/center_toast.h"
#include "common/channels/shell_menu.h"
#include "engine/binary_messenger.h"
#include "host/channels/shell_menu_channel.h"
#include "memory_position_store.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::home;
using testutil::await;
using testutil::waitUntil;

namespace {

void touchFile(const QString& path, qint64 size = 0) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(size, 'x'));
}

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// The host's back-ends behind its real shell menu: properties never show (so the menu
// answers "infoFailed"), renames happen on disk.
class FakeFiles : public host::platform::FileManager {
 public:
  // 打开文件所在的位置: whether a file manager or opener showed the folder.
  void reveal(const std::string& path, std::function<void(bool)> done) override {
    revealed.push_back(path);
    done(revealShows);
  }
  bool revealShows = true;
  std::vector<std::string> revealed;
  void showProperties(const std::string&, std::function<void(bool)> done) override { done(false); }
  bool moveToTrash(const std::string&) override { return false; }
  bool rename(const std::string& from, const std::string& to) override {
    return QFile::rename(QString::fromStdString(from), QString::fromStdString(to));
  }
  std::vector<std::string> templates() override { return {}; }
  bool createFromTemplate(const std::string&, const std::string&) override { return false; }
};

class FakeLauncher : public host::platform::ProgramLauncher {
 public:
  bool open(const std::string&, const std::string&) override { return false; }
  std::vector<host::platform::AppChoice> appsFor(const std::string&) override { return {}; }
  bool openWith(const std::string&, const std::string&) override { return false; }
  bool launchDefaultBrowser() override { return false; }
  std::string programDisplayName(const std::string& p) override { return p; }
};

class FolderGridTest : public ::testing::Test {
 protected:
  FolderGridTest() {
    services.hiddenPaths = [](const QStringList&) { return QtFuture::makeReadyFuture(QSet<QString>()); };
    services.displayNames = [](const QStringList&) { return QtFuture::makeReadyFuture(QHash<QString, QString>()); };
    services.icons = [](const QStringList&, double) {
      return QtFuture::makeReadyFuture(QHash<QString, app::shell::IconBytes>());
    };
    services.rememberDisplayName = [this](const QString& p, const QString& n) { remembered[p] = n; };
    services.rename = [this](const QString& path, const QString& name) {
      renames << path + " -> " + name;
      const QString target = QFileInfo(path).dir().filePath(name);
      return QtFuture::makeReadyFuture(QFile::rename(path, target) ? std::optional<QString>(target) : std::nullopt);
    };
    services.open = [this](const QString& path) {
      opened << path;
      return QtFuture::makeReadyFuture(openSucceeds);
    };
    services.showMenu = [this](const QString&) { return QtFuture::makeReadyFuture(menuAnswer); };
    services.rightClickTaken = [this](QPointF) { ++rightClicks; };
    services.log = [this](const QString& line) { log << line; };
    services.watchDebounceMs = 100;
    root = QDir(dir.path());
  }

  FolderIconGrid* makeGrid(int width = 420, int height = 300) {
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    grid = new FolderIconGrid(dir.path(), "card-1", &store, services, window.get());
    layout->addWidget(grid);
    window->show();
    EXPECT_TRUE(waitUntil([&] { return grid->listing().has_value(); }));
    testutil::drainEvents();
    return grid;
  }
  QString path(const QString& name) const { return root.filePath(name); }
  QPoint centre(const QString& name) const { return grid->cellRect(path(name)).center(); }
  void click(const QString& name) {
    mouse(grid->viewport(), QEvent::MouseButtonPress, centre(name), Qt::LeftButton, Qt::LeftButton);
    mouse(grid->viewport(), QEvent::MouseButtonRelease, centre(name), Qt::LeftButton, Qt::NoButton);
  }

  QTemporaryDir dir;
  QDir root;
  FolderShellServices services;
  testhome::MemoryPositionStore store;
  std::unique_ptr<QWidget> window;
  FolderIconGrid* grid = nullptr;
  std::optional<QString> menuAnswer;
  bool openSucceeds = false;
  QStringList renames, opened, log;
  QHash<QString, QString> remembered;
  int rightClicks = 0;
};

}  // namespace

TEST_F(FolderGridTest, DrawsInBothThemes) {
  QDir().mkdir(path("项目资料"));
  touchFile(path("季度报告 2026 第一季度 终稿（修订版）.docx"), 2048);
  touchFile(path("photo.JPG"));
  touchFile(path("notes.txt"));
  touchFile(path("line\nbreak.txt"));
  makeGrid();
  ASSERT_EQ(grid->entries().size(), 5u);
  click("notes.txt");
  mouse(grid->viewport(), QEvent::MouseMove, centre("photo.JPG"), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(grid->selectedPath(), path("notes.txt"));
  EXPECT_EQ(grid->hoveredPath(), path("photo.JPG"));
  // 420 − 16 = 404 wide: 4 medium cells a row; the folder first, then the files by name.
  EXPECT_EQ(grid->positions().value(path("notes.txt")), QPointF(200, 0));
  EXPECT_EQ(grid->positions().value(path(QString::fromUtf8("季度报告 2026 第一季度 终稿（修订版）.docx"))), QPointF(0, 118));
  window->setStyleSheet("background: #F5F5F7;");
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_grid_light", *window).isEmpty());
  app::widgets::setThemeBrightness(window.get(), app::widgets::Brightness::dark);
  window->setStyleSheet("background: #1C1C1E;");
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_grid_dark", *window).isEmpty());
}

// A PNG of one colour at the size the host gives icons.
QByteArray solidPng(const QColor& colour) {
  QImage img(128, 128, QImage::Format_ARGB32);
  img.fill(colour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return png;
}

// Files of one type share their type's picture, drawn from one decoded copy; scrolling
// through many files keeps only the names of the cells around the view.
TEST_F(FolderGridTest, PaintingKeepsOnePicturePerIconAndForgetsWhatScrolledAway) {
  const QHash<QString, QColor> colours{{"txt", Qt::red}, {"md", Qt::green}, {"png", Qt::blue}};
  const QStringList types = colours.keys();
  for (int i = 0; i < 600; ++i) touchFile(path(QStringLiteral("file %1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(types[i % 3])));
  QHash<QString, QByteArray> pngs;
  for (auto it = colours.constBegin(); it != colours.constEnd(); ++it) pngs.insert(it.key(), solidPng(it.value()));
  services.icons = [pngs](const QStringList& paths, double) {
    QHash<QString, app::shell::IconBytes> out;
    for (const QString& p : paths) {
      const QByteArray& png = pngs[QFileInfo(p).suffix()];
      out.insert(p, QByteArray(png.constData(), png.size()));  // each path its own copy, as the host answers
    }
    return QtFuture::makeReadyFuture(out);
  };
  makeGrid(420, 300);
  ASSERT_EQ(grid->entries().size(), 600u);
  EXPECT_EQ(grid->listing().has_value(), true);

  QImage view(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = grid->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  for (int y = 0;; y += grid->viewport()->height()) {
    bar->setValue(std::min(y, bar->maximum()));
    view.fill(Qt::transparent);
    grid->viewport()->render(&view);
    // Each icon in view shows its own type's picture.
    for (const FolderItem& item : grid->entries()) {
      const QRect cell = grid->cellRect(item.path);
      if (!view.rect().contains(QRect(cell.topLeft(), QSize(cell.width(), 60)))) continue;
      const QColor drawn = view.pixelColor(cell.center().x(), cell.top() + 2 + 24);
      EXPECT_EQ(drawn.rgb(), colours[item.ext].rgb()) << item.name.toStdString();
    }
    if (y >= bar->maximum()) break;
  }
  EXPECT_EQ(grid->cachedPictures(), 3) << "one decoded picture per distinct icon";
  EXPECT_GT(grid->cachedNameLayouts(), 0);
  EXPECT_LE(grid->cachedNameLayouts(), 256) << "names of cells far out of view are forgotten";
  // Back at the top: drawn again from what was forgotten.
  bar->setValue(0);
  view.fill(Qt::transparent);
  grid->viewport()->render(&view);
  const QRect first = grid->cellRect(grid->entries().front().path);
  EXPECT_EQ(view.pixelColor(first.center().x(), first.top() + 26).rgb(), colours[grid->entries().front().ext].rgb());
}

TEST_F(FolderGridTest, EmptyAndMissingFoldersSaySo) {
  makeGrid();
  EXPECT_TRUE(grid->listing()->items.empty());
  EXPECT_FALSE(grid->listing()->error);
  const QImage empty = grid->grab().toImage();
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_grid_empty", *window).isEmpty());
  ASSERT_TRUE(QDir(dir.path()).removeRecursively());
  ASSERT_TRUE(waitUntil([&] { return grid->listing()->error.has_value(); }));
  EXPECT_EQ(*grid->listing()->error, QString::fromUtf8("目录不存在"));
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_grid_missing", *window).isEmpty());
  EXPECT_NE(grid->grab().toImage(), empty);
}

TEST_F(FolderGridTest, DragOntoATakenCellSavesTheNearestFreeCellInTheDragDirection) {
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) touchFile(path(n));
  makeGrid();
  // 4 columns: a b c d / e. Drag "a" onto "b": cells 0 (its own) and 2 are free...
  // no: 2 is taken by "c"; the free cells at distance 1 are 0 and 5; 0 lies against
  // the drag, so 5 (below "b") wins.
  const QPoint from = centre("a.txt"), to = centre("b.txt");
  QWidget* vp = grid->viewport();
  mouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  mouse(vp, QEvent::MouseMove, from + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
  mouse(vp, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  mouse(vp, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  EXPECT_SOON_EQ(store.saves, 1);
  EXPECT_SOON_EQ(store.rows["card-1"].value(path("a.txt")), QPointF(100, 118));
  EXPECT_SOON_EQ(grid->positions().value(path("a.txt")), QPointF(100, 118));
  // Dropped back onto its own cell: the same position again.
  await(grid->saveDroppedPosition(path("a.txt"), QPointF(100, 118)));
  EXPECT_EQ(store.rows["card-1"].value(path("a.txt")), QPointF(100, 118));
  // A failed write is logged and the icon stays where it was dropped.
  store.failing = true;
  await(grid->saveDroppedPosition(path("a.txt"), QPointF(300, 118)));
  EXPECT_TRUE(log.last().startsWith(QString::fromUtf8("[FolderIconGrid] 图标坐标落库失败: "))) << log.last().toStdString();
  // In edit mode the pointer does nothing.
  store.failing = false;
  grid->setInteractive(false);
  mouse(vp, QEvent::MouseButtonPress, centre("c.txt"), Qt::LeftButton, Qt::LeftButton);
  EXPECT_NE(grid->selectedPath(), path("c.txt"));
}

TEST_F(FolderGridTest, RenameInPlace) {
  touchFile(path("photo.JPG"));
  touchFile(path("notes.txt"));
  touchFile(path("line\nbreak.txt"));
  makeGrid();
  store.rows["card-1"] = {{path("photo.JPG"), QPointF(200, 0)}};
  emit store.itemPositionsChanged("card-1");
  ASSERT_TRUE(waitUntil([&] { return grid->positions().value(path("photo.JPG")) == QPointF(200, 0); }))
      << "the grid takes the saved position";

  // F2 in edit mode and F2 without a selection do nothing.
  grid->setInteractive(false);
  click("photo.JPG");
  key(grid, Qt::Key_F2);
  EXPECT_FALSE(grid->renamingPath());
  grid->setInteractive(true);
  key(grid, Qt::Key_F2);
  EXPECT_FALSE(grid->renamingPath());

  // F2 on the selected entry: the name without its extension, all selected.
  click("photo.JPG");
  key(grid, Qt::Key_F2);
  ASSERT_EQ(grid->renamingPath(), path("photo.JPG"));
  RenameField* field = grid->renameField();
  EXPECT_EQ(field->text(), "photo");
  EXPECT_EQ(field->textCursor().selectedText(), "photo");
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_grid_renaming", *window).isEmpty());
  // Typed line breaks are dropped; Enter commits with the extension kept.
  field->setPlainText("holiday");
  key(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("holiday.JPG")); }));
  EXPECT_EQ(renames, QStringList{path("photo.JPG") + " -> holiday.JPG"});
  EXPECT_EQ(remembered.value(path("holiday.JPG")), "holiday.JPG");
  // The saved position moved with it.
  EXPECT_EQ(store.rows["card-1"].keys(), QStringList{path("holiday.JPG")});
  EXPECT_EQ(store.rows["card-1"].value(path("holiday.JPG")), QPointF(200, 0));
  ASSERT_TRUE(waitUntil([&] { return grid->selectedPath() == path("holiday.JPG") && grid->cellRect(path("holiday.JPG")).isValid(); }));

  struct Case {
    const char* typed;
    int key;
  };
  // Escape, refused names, an unchanged name: nothing is renamed.
  const Case cases[] = {{"other", Qt::Key_Escape}, {"../x", Qt::Key_Enter}, {"a/b", Qt::Key_Return},
                        {"notes", Qt::Key_Return}};
  for (const Case& c : cases) {
    click("notes.txt");
    key(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->renamingPath());
    grid->renameField()->setPlainText(QString::fromUtf8(c.typed));
    key(grid->renameField(), c.key);
    testutil::drainEvents();  // a rename, were one started, has had its chance
    EXPECT_SOON(!grid->renamingPath()) << c.typed;
    EXPECT_TRUE(QFile::exists(path("notes.txt"))) << c.typed;
  }
  EXPECT_EQ(renames.size(), 1);
  EXPECT_TRUE(log.contains(QString::fromUtf8("[FolderIconGrid] 重命名失败: ") + path("notes.txt") + " → ../x.txt"));

  // A click on the blank area commits (not one below the name: the renamed cell
  // reaches 400 px further down); so does the app going inactive.
  click("notes.txt");
  key(grid, Qt::Key_F2);
  grid->renameField()->setPlainText("notes 2");
  mouse(grid->viewport(), QEvent::MouseButtonPress, QPoint(50, 280), Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("notes 2.txt")); }));
  EXPECT_FALSE(grid->selectedPath());
  ASSERT_TRUE(waitUntil([&] { return grid->cellRect(path("notes 2.txt")).isValid(); }));
  click("notes 2.txt");
  key(grid, Qt::Key_F2);
  grid->renameField()->setPlainText("notes 3");
  QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
  EXPECT_TRUE(waitUntil([&] { return QFile::exists(path("notes 3.txt")); }));

  // A name with a line break: listed and edited on one line; Enter on the unchanged
  // field keeps the name as it is, a typed name replaces it.
  click("line\nbreak.txt");
  key(grid, Qt::Key_F2);
  EXPECT_EQ(grid->renameField()->text(), "linebreak");
  key(grid->renameField(), Qt::Key_Return);
  testutil::drainEvents(50);
  EXPECT_TRUE(QFile::exists(path("line\nbreak.txt")));
  EXPECT_FALSE(QFile::exists(path("linebreak.txt")));
  ASSERT_TRUE(waitUntil([&] { return !grid->renameField() || !grid->renameField()->isVisible(); }));
  click("line\nbreak.txt");
  key(grid, Qt::Key_F2);
  grid->renameField()->setPlainText("joined");
  key(grid->renameField(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return QFile::exists(path("joined.txt")); }));

  // F2 while a text field has the focus goes to the field.
  QLineEdit other(window.get());
  other.show();
  other.setFocus();
  click("photo.JPG");
  other.setFocus();
  QApplication::setActiveWindow(window.get());
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&other, &f2);
  EXPECT_FALSE(grid->renamingPath());
}

TEST_F(FolderGridTest, NewFoldersAreNumberedAndRenamedInPlace) {
  makeGrid();
  const std::optional<QString> first = await(grid->createNewFolder());
  ASSERT_EQ(first, path(QString::fromUtf8("新建文件夹")));
  ASSERT_TRUE(waitUntil([&] { return grid->renamingPath() == first; }));
  EXPECT_EQ(grid->selectedPath(), first);
  EXPECT_EQ(grid->renameField()->text(), QString::fromUtf8("新建文件夹"));
  grid->cancelRename();
  EXPECT_EQ(await(grid->createNewFolder()), path(QString::fromUtf8("新建文件夹 (2)")));
  ASSERT_TRUE(waitUntil([&] { return grid->renamingPath() == path(QString::fromUtf8("新建文件夹 (2)")); }));
  grid->renameField()->setPlainText(QString::fromUtf8("资料"));
  key(grid->renameField(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return QFileInfo(path(QString::fromUtf8("资料"))).isDir(); }));
}

TEST_F(FolderGridTest, ANewFolderThatCannotBeMadeIsLoggedAndAnswersNothing) {
  makeGrid();
  ASSERT_TRUE(dir.remove());  // the card's folder is gone
  log.clear();
  EXPECT_EQ(await(grid->createNewFolder()), std::nullopt);
  const QString prefix = QString::fromUtf8("[HomeCanvas] 新建文件夹失败: ");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(prefix); }))
      << log.join(" | ").toStdString();
  EXPECT_FALSE(grid->renamingPath());
}

TEST_F(FolderGridTest, EntryMenuAnswers) {
  touchFile(path("report.pdf"), 1536);
  makeGrid();
  // "rename" starts renaming; a secondary press is reported to the gate first.
  menuAnswer = QString("rename");
  mouse(grid->viewport(), QEvent::MouseButtonPress, centre("report.pdf"), Qt::RightButton, Qt::RightButton);
  mouse(grid->viewport(), QEvent::MouseButtonRelease, centre("report.pdf") + QPoint(500, 0), Qt::RightButton,
        Qt::NoButton);
  EXPECT_SOON_EQ(rightClicks, 1);
  EXPECT_SOON_EQ(grid->selectedPath(), path("report.pdf"));
  EXPECT_SOON_EQ(grid->renamingPath(), path("report.pdf"));
  grid->cancelRename();
  // "newFolder" makes one and renames it.
  menuAnswer = QString("newFolder");
  mouse(grid->viewport(), QEvent::MouseButtonPress, centre("report.pdf"), Qt::RightButton, Qt::RightButton);
  mouse(grid->viewport(), QEvent::MouseButtonRelease, centre("report.pdf"), Qt::RightButton, Qt::NoButton);
  EXPECT_TRUE(waitUntil([&] { return grid->renamingPath() == path(QString::fromUtf8("新建文件夹")); }));
  grid->cancelRename();
  // Any other answer reads the folder again.
  touchFile(path("later.txt"));
  menuAnswer = QString("delete");
  mouse(grid->viewport(), QEvent::MouseButtonPress, centre("report.pdf"), Qt::RightButton, Qt::RightButton);
  mouse(grid->viewport(), QEvent::MouseButtonRelease, centre("report.pdf"), Qt::RightButton, Qt::NoButton);
  EXPECT_TRUE(waitUntil([&] { return grid->entries().size() == 3; }));
  // Something else added one entry: it is selected and renamed in place.
  touchFile(path("from template.odt"));
  await(grid->refreshAndRenameNewEntry());
  EXPECT_TRUE(waitUntil([&] { return grid->renamingPath() == path("from template.odt"); }));
  grid->cancelRename();
  touchFile(path("two.txt"));
  touchFile(path("three.txt"));
  await(grid->refreshAndRenameNewEntry());
  testutil::drainEvents();
  EXPECT_FALSE(grid->renamingPath());
  // An open from the menu that the system refused: said in a toast.
  const auto toasts = [&] {
    QStringList out;
    for (auto* t : window->findChildren<app::widgets::CenterToast*>()) out << t->message();
    return out;
  };
  const QString refused = QString::fromUtf8("无法打开「report.pdf」");
  menuAnswer = QString("openFailed");
  mouse(grid->viewport(), QEvent::MouseButtonPress, centre("report.pdf"), Qt::RightButton, Qt::RightButton);
  mouse(grid->viewport(), QEvent::MouseButtonRelease, centre("report.pdf"), Qt::RightButton, Qt::NoButton);
  EXPECT_SOON(toasts().contains(refused));
  qDeleteAll(window->findChildren<app::widgets::CenterToast*>());
  // A double click opens; a failure is logged and said.
  mouse(grid->viewport(), QEvent::MouseButtonDblClick, centre("report.pdf"), Qt::LeftButton, Qt::LeftButton);
  EXPECT_SOON_EQ(opened, QStringList{path("report.pdf")});
  EXPECT_SOON(log.contains(QString::fromUtf8("[FolderIconGrid] 打开失败: ") + path("report.pdf")));
  EXPECT_SOON(toasts().contains(refused));
  qDeleteAll(window->findChildren<app::widgets::CenterToast*>());
  // One that opens says nothing.
  openSucceeds = true;
  mouse(grid->viewport(), QEvent::MouseButtonDblClick, centre("report.pdf"), Qt::LeftButton, Qt::LeftButton);
  EXPECT_SOON_EQ(opened.size(), 2);
  testutil::drainEvents();
  EXPECT_TRUE(toasts().isEmpty());
}

// The host's own menu over the channel: drawn for a look, "属性" answered
// "infoFailed" by the host, and the grid's own information dialog instead.
TEST_F(FolderGridTest, HostMenuAndFileInformation) {
  touchFile(path("report.pdf"), 1536);
  engine::MessengerLink link;
  FakeFiles files;
  FakeLauncher launcher;
  QWidget owner;
  host::ShellMenuService menuHost(link.hostSide(), &owner, files, launcher);
  app::shell::ShellClients clients(link.engineSide());
  const FolderShellServices fakes = services;
  services.showMenu = [&clients](const QString& p) { return clients.shellMenu.show(p); };
  makeGrid(420, 420);
  mouse(grid->viewport(), QEvent::MouseButtonPress, centre("report.pdf"), Qt::RightButton, Qt::RightButton);
  mouse(grid->viewport(), QEvent::MouseButtonRelease, centre("report.pdf"), Qt::RightButton, Qt::NoButton);
  ASSERT_TRUE(waitUntil([&] { return menuHost.openMenu() && menuHost.openMenu()->isVisible(); }));
  QMenu* menu = menuHost.openMenu();
  {
    QPixmap shot = window->grab();
    QPainter p(&shot);
    p.drawPixmap(centre("report.pdf") + QPoint(10, 10), menu->grab());
    p.end();
    EXPECT_FALSE(testutil::saveScreenshot("home_folder_grid_menu", shot).isEmpty());
  }
  QAction* info = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == QString::fromUtf8("属性")) info = a;
  ASSERT_NE(info, nullptr);
  menu->setActiveAction(info);
  key(menu, Qt::Key_Return);
  FileInfoDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<FileInfoDialog*>()) != nullptr; }));
  EXPECT_SOON_EQ(dialog->width(), 380);
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_file_info_light", *window).isEmpty());
  app::widgets::setThemeBrightness(window.get(), app::widgets::Brightness::dark);
  testutil::drainEvents();
  EXPECT_FALSE(testutil::saveScreenshot("home_folder_file_info_dark", *window).isEmpty());
  QPointer<FileInfoDialog> shown(dialog);
  dialog->okButton()->click();
  EXPECT_TRUE(waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !shown || !shown->isVisible();
  }));
  app::widgets::setThemeBrightness(window.get(), app::widgets::Brightness::light);

  // 打开文件所在的位置 that showed the folder says nothing; one that showed nothing says
  // so, as an open that started nothing does (the only toast once its answer is in: the
  // earlier answer said nothing).
  const auto toasts = [&] {
    QStringList out;
    for (auto* t : window->findChildren<app::widgets::CenterToast*>()) out << t->message();
    return out;
  };
  for (bool showsFolder : {true, false}) {
    SCOPED_TRACE(showsFolder ? "the folder shown" : "nothing shown");
    files.revealShows = showsFolder;
    const size_t before = files.revealed.size();
    mouse(grid->viewport(), QEvent::MouseButtonPress, centre("report.pdf"), Qt::RightButton, Qt::RightButton);
    mouse(grid->viewport(), QEvent::MouseButtonRelease, centre("report.pdf"), Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return menuHost.openMenu() && menuHost.openMenu()->isVisible(); }));
    QMenu* again = menuHost.openMenu();
    QAction* reveal = nullptr;
    for (QAction* a : again->actions())
      if (a->text() == QString::fromUtf8("打开文件所在的位置")) reveal = a;
    ASSERT_NE(reveal, nullptr);
    again->setActiveAction(reveal);
    key(again, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return files.revealed.size() == before + 1; }));
    if (!showsFolder) {
      EXPECT_SOON(!toasts().isEmpty());
      EXPECT_EQ(toasts(), QStringList{QString::fromUtf8("无法打开「report.pdf」")});
    }
  }
}

TEST(FileInfoRows, InTheirOrder) {
  FolderItem file{"/home/a/r.pdf", "r.pdf", false, 1536, 0, "pdf", QString("报告")};
  QStringList labels, values;
  for (const auto& r : fileInfoRows(file, 0)) {
    labels << r.label;
    values << r.value;
  }
  EXPECT_EQ(labels.join(','), QString::fromUtf8("名称,文件名,种类,大小,位置,路径"));
  EXPECT_EQ(values, (QStringList{QString::fromUtf8("报告"), "r.pdf", QString::fromUtf8("PDF 文稿"), "1.5 KB", "/home/a",
                                 "/home/a/r.pdf"}));
  FolderItem dir{"/x", "x", true, 4096, 0, "", std::nullopt};
  const auto rows = fileInfoRows(dir, QDateTime(QDate(2024, 3, 5), QTime(14, 7)).toMSecsSinceEpoch());
  QStringList dirLabels;
  for (const auto& r : rows) dirLabels << r.label;
  EXPECT_EQ(dirLabels.join(','), QString::fromUtf8("名称,文件名,种类,位置,修改时间,路径"));
  EXPECT_EQ(rows[3].value, "/x");
  EXPECT_EQ(rows[4].value, "2024-03-05 14:07");
}
