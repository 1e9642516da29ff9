// Reading folders for folder cards: the scan (errors, merged folders, dot entries,
// awkward names), the listing with the shell's batches over a recording host (an
// unchanged folder read again asks the host nothing), the watch and its quiet time,
// pruning saved positions, and a folder that goes away while it is shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/shell/shell_clients.h"
#include "app/modules/home/folder/folder_icon_grid.h"
#include "app/modules/home/folder/folder_listing.h"
#include "app/modules/home/folder/folder_scan.h"
#include "app/modules/home/folder/folder_watch.h"
#include "common/channels/file_icons.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "memory_position_store.h"
#include "support/qt_test_util.h"

using namespace app::home;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using testutil::await;
using testutil::waitUntil;

namespace {

void touch(const QString& path, const QByteArray& bytes = {}) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QStringList names(const FolderListing& l) {
  QStringList out;
  for (const auto& i : l.items) out << i.name;
  return out;
}

// The host side of the file icons channel: counts the calls of each method; hides the
// paths whose name starts with "hidden", names ".desktop" files "App <name>".
class IconHost {
 public:
  explicit IconHost(engine::BinaryMessenger& host) : channel_(host, vorlenta::channels::file_icons::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      ++calls[call.method];
      const auto& map = std::get<EncodableMap>(call.arguments.variant());
      const auto& paths = std::get<EncodableList>(map.at(EncodableValue("paths")).variant());
      asked += int(paths.size());
      EncodableList out;
      for (const auto& p : paths) {
        const QString path = QString::fromStdString(std::get<std::string>(p.variant()));
        const QString name = path.section('/', -1);
        if (call.method == "getHidden") out.emplace_back(name.startsWith("hidden"));
        else if (call.method == "getDisplayNames")
          out.emplace_back(name.endsWith(".desktop") ? ("App " + name).toStdString() : std::string());
        else out.emplace_back(EncodableValue());
      }
      r->success(out);
    });
  }
  std::map<std::string, int> calls;
  int asked = 0;
  int total() const {
    int n = 0;
    for (const auto& [k, v] : calls) n += v;
    return n;
  }

 private:
  engine::MethodChannel channel_;
};

class FolderListingTest : public ::testing::Test {
 protected:
  FolderListingTest() {
    services = FolderShellServices::fromShellClients(clients);
    services.watchDebounceMs = 150;
    services.log = [this](const QString& line) { log << line; };
  }
  engine::MessengerLink link;
  IconHost host{link.hostSide()};
  app::shell::ShellClients clients{link.engineSide()};
  FolderShellServices services;
  QStringList log;
  QTemporaryDir dir;
};

}  // namespace

TEST(FolderScan, ErrorsAndEntries) {
  EXPECT_EQ(scanFolder(QString(), false, FolderSortKey::name).error, QString::fromUtf8("未选择文件夹"));
  EXPECT_EQ(scanFolder("/no/such/folder", false, FolderSortKey::name).error, QString::fromUtf8("目录不存在"));
  QTemporaryDir d;
  const QDir root(d.path());
  touch(root.filePath("plain"));
  EXPECT_EQ(scanFolder(root.filePath("plain"), false, FolderSortKey::name).error, QString::fromUtf8("目录不存在"));

  root.mkdir("sub");
  touch(root.filePath(".dot"));
  touch(root.filePath("Report.PDF"), QByteArray(1536, 'x'));
  touch(root.filePath("line\nbreak.txt"));
  ASSERT_EQ(::symlink(root.filePath("sub").toLocal8Bit().constData(), root.filePath("link").toLocal8Bit().constData()),
            0);
  ASSERT_EQ(::symlink("/no/such/target", root.filePath("dangling").toLocal8Bit().constData()), 0);
  const FolderListing l = scanFolder(d.path(), false, FolderSortKey::name);
  ASSERT_FALSE(l.error);
  // Folders first (a link to a folder counts as one), dot entries never.
  EXPECT_EQ(names(l), (QStringList{"link", "sub", "Report.PDF", "dangling", "line\nbreak.txt", "plain"}));
  const FolderItem& pdf = l.items[2];
  EXPECT_EQ(pdf.path, root.filePath("Report.PDF"));
  EXPECT_EQ(pdf.ext, "pdf");
  EXPECT_EQ(pdf.size, 1536);
  EXPECT_GT(pdf.modified, 0);
  EXPECT_EQ(l.items[3].size, 0);  // a dangling link has no status
  EXPECT_EQ(l.items[3].modified, 0);
}

TEST(FolderScan, MergedFoldersShowEachNameOnceMainFolderFirst) {
  QTemporaryDir main, other;
  touch(QDir(main.path()).filePath("shared.desktop"));
  touch(QDir(other.path()).filePath("shared.desktop"));
  touch(QDir(other.path()).filePath("only-there.desktop"));
  const FolderListing l = scanFolders(main.path(), {QString(), other.path(), "/no/such/merged"}, false,
                                      FolderSortKey::name);
  ASSERT_FALSE(l.error);
  EXPECT_EQ(names(l), (QStringList{"only-there.desktop", "shared.desktop"}));
  EXPECT_EQ(l.items[1].path, QDir(main.path()).filePath("shared.desktop"));
}

TEST(FolderScan, UnreadableFolderSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  QTemporaryDir d;
  const QString locked = QDir(d.path()).filePath("locked");
  QDir().mkdir(locked);
  ::chmod(locked.toLocal8Bit().constData(), 0);
  const FolderListing l = scanFolder(locked, false, FolderSortKey::name);
  ::chmod(locked.toLocal8Bit().constData(), 0700);
  ASSERT_TRUE(l.error);
  EXPECT_TRUE(l.error->startsWith(QString::fromUtf8("无法读取目录（"))) << l.error->toStdString();
  EXPECT_TRUE(l.error->endsWith(QString::fromUtf8("）")));
}

TEST(WellKnownFolders, LauncherFoldersMergeBothWays) {
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
  EXPECT_EQ(systemUserProgramsPath(), "/tmp/xdg-data/applications");
  EXPECT_EQ(mergedSystemDirsFor("/usr/share/applications"), std::vector<QString>{"/tmp/xdg-data/applications"});
  EXPECT_EQ(mergedSystemDirsFor("/tmp/xdg-data/applications"), std::vector<QString>{"/usr/share/applications"});
  EXPECT_TRUE(mergedSystemDirsFor("/tmp/other").empty());
  // The desktop merges nothing: there is no public desktop here.
  EXPECT_TRUE(mergedSystemDirsFor(systemDesktopPath()).empty());
  EXPECT_EQ(resolveFolderPath(false, std::nullopt), "");
  EXPECT_EQ(resolveFolderPath(false, QString("/x")), "/x");
  EXPECT_EQ(resolveFolderPath(true, QString("/x")), systemDesktopPath());
  qputenv("XDG_DATA_HOME", oldData);
}

TEST(WellKnownFolders, DesktopIsTheXdgDesktopFolder) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
  QDir(home.path()).mkpath(".config");
  QDir(home.path()).mkpath(QString::fromUtf8("桌面"));
  touch(QDir(home.path()).filePath(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
  EXPECT_EQ(systemDesktopPath(), QDir(home.path()).filePath(QString::fromUtf8("桌面")));
  QFile::remove(QDir(home.path()).filePath(".config/user-dirs.dirs"));
  EXPECT_EQ(systemDesktopPath(), QDir(home.path()).filePath("Desktop"));
  qputenv("HOME", oldHome);
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

// Equal pictures are kept once, whatever copies the paths came with; a path without
// an icon (none, or no bytes) has none.
TEST(FolderIconTable, SharesEqualPictures) {
  const QByteArray doc("PNG-doc"), pic("PNG-pic");
  const QHash<QString, app::shell::IconBytes> icons{
      {"/d/a.txt", QByteArray(doc.constData(), doc.size())}, {"/d/b.txt", QByteArray(doc.constData(), doc.size())},
      {"/d/c.png", pic}, {"/d/none", std::nullopt}, {"/d/empty", QByteArray()}};
  const FolderIcons table = FolderIcons::from(icons);
  ASSERT_EQ(table.pictures.size(), 2);
  EXPECT_EQ(table.idOf("/d/a.txt"), table.idOf("/d/b.txt"));
  EXPECT_NE(table.idOf("/d/a.txt"), table.idOf("/d/c.png"));
  EXPECT_EQ(table.pictures.value(table.idOf("/d/a.txt")), doc);
  EXPECT_EQ(table.pictures.value(table.idOf("/d/c.png")), pic);
  EXPECT_EQ(table.idOf("/d/none"), FolderIcons::kNone);
  EXPECT_EQ(table.idOf("/d/empty"), FolderIcons::kNone);
  EXPECT_EQ(table.idOf("/d/not-listed"), FolderIcons::kNone);
}

// A folder of thousands of entries asks for its icons in parts of 2,000 paths, one
// after another; every path gets its icon and the paths of one type share one picture.
TEST_F(FolderListingTest, IconsOfALargeFolderAreAskedForInParts) {
  const QDir root(dir.path());
  const QStringList types{"txt", "md", "png"};
  for (int i = 0; i < 4500; ++i) touch(root.filePath(QStringLiteral("f%1.%2").arg(i).arg(types[i % 3])));
  QList<qsizetype> parts;
  services.icons = [&parts](const QStringList& paths, double) {
    parts << paths.size();
    QHash<QString, app::shell::IconBytes> out;
    for (const QString& p : paths) out.insert(p, ("png of " + QFileInfo(p).suffix()).toUtf8());
    return QtFuture::makeReadyFuture(out);
  };
  FolderListingSource source(dir.path(), services);
  const FolderListing listing = await(source.refresh());
  ASSERT_EQ(listing.items.size(), 4500u);
  EXPECT_EQ(parts, (QList<qsizetype>{2000, 2000, 500}));
  const FolderIcons& table = source.iconTable();
  EXPECT_EQ(table.pictures.size(), 3);
  for (const FolderItem& item : listing.items)
    ASSERT_EQ(table.pictures.value(table.idOf(item.path)), ("png of " + item.ext).toUtf8()) << item.name.toStdString();
}

TEST_F(FolderListingTest, BatchesOnceAndAnUnchangedRefreshAsksNothing) {
  const QDir root(dir.path());
  touch(root.filePath("a.txt"));
  touch(root.filePath("hidden-b.txt"));
  touch(root.filePath("tool.desktop"));
  FolderListingSource source(dir.path(), services);
  const FolderListing first = await(source.refresh());
  ASSERT_FALSE(first.error);
  EXPECT_EQ(names(first), (QStringList{"a.txt", "tool.desktop"}));
  EXPECT_EQ(first.items[1].displayName, QString("App tool.desktop"));
  EXPECT_EQ(host.calls["getHidden"], 1);
  EXPECT_EQ(host.calls["getDisplayNames"], 1);
  EXPECT_EQ(host.calls["getIcons"], 1);
  EXPECT_EQ(source.icons().size(), 2);

  const int before = host.total();
  const FolderListing again = await(source.refresh());
  EXPECT_EQ(names(again), names(first));
  EXPECT_EQ(host.total(), before) << "an unchanged folder asks for no icon, hidden flag or name";

  // A new file: only its path is asked, once per batch.
  touch(root.filePath("c.txt"));
  host.asked = 0;
  await(source.refresh());
  EXPECT_EQ(host.asked, 3);  // hidden, names, icons: one path each
}

// The shell's caches keep nothing of a path no card shows any more: a file that went
// and came back, and every file of a card that closed, are asked for again.
TEST_F(FolderListingTest, PathsNoCardShowsAnyMoreAreAskedForAgain) {
  services.watchDebounceMs = 600'000;  // only the test lists
  const QDir root(dir.path());
  touch(root.filePath("a.txt"));
  touch(root.filePath("b.txt"));
  auto source = std::make_unique<FolderListingSource>(dir.path(), services);
  await(source->refresh());
  host.asked = 0;
  await(source->refresh());
  EXPECT_EQ(host.asked, 0);

  ASSERT_TRUE(QFile::remove(root.filePath("b.txt")));
  await(source->refresh());
  touch(root.filePath("b.txt"));
  host.asked = 0;
  await(source->refresh());
  EXPECT_EQ(host.asked, 3);  // hidden, names, icons of b.txt

  source.reset();
  FolderListingSource reopened(dir.path(), services);
  host.asked = 0;
  await(reopened.refresh());
  EXPECT_EQ(host.asked, 6);  // both files, three questions each
}

TEST_F(FolderListingTest, ABurstOfChangesGivesOneTickAfterTheQuietTime) {
  FolderWatcher watcher(dir.path(), 150);
  ASSERT_TRUE(watcher.watching());
  std::vector<int> ticks;
  QObject::connect(&watcher, &FolderWatcher::tick, [&](int n) { ticks.push_back(n); });
  for (int i = 0; i < 10; ++i) touch(QDir(dir.path()).filePath(QString("f%1").arg(i)));
  ASSERT_TRUE(waitUntil([&] { return !ticks.empty(); }));
  testutil::drainEvents();
  QThread::msleep(300);
  testutil::drainEvents();
  EXPECT_EQ(ticks, std::vector<int>{1});
  // A second burst after the quiet time: a second tick.
  touch(QDir(dir.path()).filePath("late"));
  ASSERT_TRUE(waitUntil([&] { return ticks.size() == 2; }));
  EXPECT_EQ(ticks.back(), 2);
  // A missing folder cannot be watched.
  EXPECT_FALSE(FolderWatcher("/no/such/folder", 150).watching());
}

TEST_F(FolderListingTest, TwentyThousandFilesInOneBurstGiveOneListing) {
  FolderListingSource source(dir.path(), services);
  await(source.refresh());
  ASSERT_TRUE(source.watching());
  int listings = 0;
  QObject::connect(&source, &FolderListingSource::listingChanged, [&] { ++listings; });
  for (int i = 0; i < 20000; ++i) {
    const QByteArray p = QFile::encodeName(QDir(dir.path()).filePath(QString("n%1.txt").arg(i)));
    const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_TRUE(waitUntil([&] { return source.listing() && source.listing()->items.size() == 20000; }, 30000));
  QThread::msleep(400);
  testutil::drainEvents();
  EXPECT_EQ(listings, 1);
  EXPECT_EQ(host.calls["getHidden"], 1);
}

TEST_F(FolderListingTest, FolderDeletedWhileShownSaysSoAndComesBackByItself) {
  const QString shown = QDir(dir.path()).filePath("shown");
  QDir().mkdir(shown);
  touch(QDir(shown).filePath("x.txt"));
  FolderListingSource source(shown, services);
  await(source.refresh());
  ASSERT_EQ(source.listing()->items.size(), 1u);
  ASSERT_TRUE(QDir(shown).removeRecursively());
  ASSERT_TRUE(waitUntil([&] { return source.listing()->error.has_value(); }, 30000));
  EXPECT_EQ(*source.listing()->error, QString::fromUtf8("目录不存在"));
  EXPECT_TRUE(source.listing()->items.empty());
  EXPECT_FALSE(source.watching());
  // Made again: the folder above tells, and it is listed and watched again without a
  // refresh.
  QDir().mkdir(shown);
  touch(QDir(shown).filePath("y.txt"));
  ASSERT_TRUE(waitUntil([&] { return !source.listing()->error && source.listing()->items.size() == 1; }, 30000));
  EXPECT_TRUE(source.watching());
  touch(QDir(shown).filePath("z.txt"));
  EXPECT_TRUE(waitUntil([&] { return source.listing()->items.size() == 2; }));
}

TEST_F(FolderListingTest, RefreshPrunesPositionsOfEntriesThatAreGone) {
  const QDir root(dir.path());
  touch(root.filePath("kept.txt"));
  testhome::MemoryPositionStore store;
  store.rows["card"] = {{root.filePath("kept.txt"), QPointF(100, 0)}, {root.filePath("gone.txt"), QPointF(0, 118)}};
  store.rows["other"] = {{root.filePath("gone.txt"), QPointF(0, 0)}};
  FolderIconGrid grid(dir.path(), "card", &store, services);
  await(grid.refresh(/*prune=*/true));
  EXPECT_EQ(store.rows["card"].keys(), QStringList{root.filePath("kept.txt")});
  EXPECT_EQ(store.rows["other"].size(), 1);
  // A listing that failed prunes nothing: the folder may come back.
  ASSERT_TRUE(QDir(dir.path()).removeRecursively());
  await(grid.refresh(true));
  EXPECT_EQ(store.rows["card"].size(), 1);
}
