#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegion>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

#include "host/pin/pin_window.h"
#include "host/pin/pinned_image_manager.h"
#include "support/file_modes.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace host::pin;
using host::platform::MonitorRecord;
using host::platform::PixelPoint;
using host::platform::PixelRect;

namespace {

// A timer that fires only when the test says so.
struct FakeTimers {
  struct Timer : DelayedCall {
    FakeTimers* owner;
    std::function<void()> fire;
    bool on = false;
    explicit Timer(FakeTimers* o) : owner(o) {}
    void start(int ms, std::function<void()> f) override {
      fire = std::move(f);
      on = true;
      owner->lastMs = ms;
    }
    void stop() override { on = false; }
    bool active() const override { return on; }
    void trigger() {
      if (!on) return;
      on = false;
      auto f = fire;
      f();
    }
  };
  std::vector<Timer*> timers;  // [0] saves, [1] edit requests, [2] following windows moved
  int lastMs = 0;
};

QImage testImage(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgba((x * 7) & 255, (y * 13) & 255, (x * y) & 255, 128 + (x + y) % 128));
  return img;
}

class PinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + "/Pictures/Vorlenta";
    QDir().mkpath(folder_);
    env_.listPath = dir_.path() + "/pins.json";
    env_.folder = folder_;
    env_.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
    env_.monitorAtCursor = [] { return MonitorRecord{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}; };
    env_.monitorAt = [](PixelPoint) { return MonitorRecord{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}; };
    env_.virtualScreen = [] { return PixelRect{0, 0, 1920, 1080}; };
    env_.cursor = [this] { return cursor_; };
    env_.showInFolder = [this](const QString& p) { shown_.push_back(p); };
    env_.copyPng = [](const QByteArray&) { return true; };
    env_.makeTimer = [this]() -> std::unique_ptr<DelayedCall> {
      auto t = std::make_unique<FakeTimers::Timer>(&timers_);
      timers_.timers.push_back(t.get());
      return t;
    };
    env_.showWindows = false;
  }
  std::unique_ptr<PinnedImageManager> make() { return std::make_unique<PinnedImageManager>(env_); }
  QByteArray listText() const {
    QFile f(env_.listPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  FakeTimers::Timer& saveTimer() { return *timers_.timers[0]; }

  QTemporaryDir dir_;
  QString folder_;
  PinEnv env_;
  FakeTimers timers_;
  PixelPoint cursor_{100, 100};
  std::vector<QString> shown_;
};

}  // namespace

TEST_F(PinManagerTest, CreateWritesTheFileAndTheListAndPlacesThePinUnderTheCursor) {
  auto m = make();
  EXPECT_EQ(m->CreateFromPng({}, 10, 10), nullptr);
  EXPECT_EQ(m->CreateFromPng(encodePng(testImage(10, 10)), 0, 10), nullptr);
  EXPECT_FALSE(QFile::exists(env_.listPath));

  const QByteArray png = encodePng(testImage(300, 200));
  Pin* p = m->CreateFromPng(png, 300, 200);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->filePath, folder_ + "/Vorlenta_pin_2026-03-04_05-06-07.png");
  QFile f(p->filePath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), png);
  EXPECT_EQ(p->rect, (PixelRect{86, 86, 86 + 328, 86 + 228}));
  EXPECT_EQ(p->window->geometry(), QRect(86, 86, 328, 228));
  EXPECT_EQ(listText(), formatPinList({{"Vorlenta_pin_2026-03-04_05-06-07.png", 86, 86, 328, 228, true}}));

  // The second in the same second gets "_2"; near the corner of the work area it is moved inside.
  cursor_ = {1910, 1030};
  Pin* q = m->CreateFromPng(png, 300, 200);
  EXPECT_TRUE(q->filePath.endsWith("_2.png"));
  EXPECT_EQ(q->rect, (PixelRect{1592, 812, 1920, 1040}));

  // An image as high as 90 % of the monitor, on a work area lower than that (a tall
  // panel): zoomed out further, so that its window fits the work area.
  env_.monitorAtCursor = [] { return MonitorRecord{1, {0, 0, 1920, 1080}, {0, 0, 1920, 800}, 96, true}; };
  auto low = make();
  Pin* tall = low->CreateFromPng(encodePng(testImage(1000, 1000)), 1000, 1000);
  ASSERT_NE(tall, nullptr);
  EXPECT_DOUBLE_EQ(tall->scale, 772.0 / 1000);
  EXPECT_EQ(tall->rect, (PixelRect{1120, 0, 1920, 800}));
}

TEST_F(PinManagerTest, DragsWithinTheDelayWriteOnceAndClosingTheLastPinWritesTheEmptyList) {
  auto m = make();
  Pin* p = m->CreateFromPng(encodePng(testImage(40, 30)), 40, 30);
  const QByteArray afterAdd = listText();
  for (int i = 1; i <= 3; ++i) {
    m->DragStart(p, {100, 100});
    m->DragMove(p, {100 + 10 * i, 100 + i});
    m->DragEnd(p);
    EXPECT_TRUE(m->savePending());
    EXPECT_EQ(timers_.lastMs, 2000);
    EXPECT_EQ(listText(), afterAdd);  // nothing written before the delay ends
  }
  const PixelRect moved = p->rect;
  saveTimer().trigger();
  EXPECT_FALSE(m->savePending());
  EXPECT_NE(listText(), afterAdd);
  EXPECT_EQ(parsePinList(listText())[0].x, moved.left);
  EXPECT_EQ(p->window->pos(), QPoint(moved.left, moved.top));

  // A pending delayed save is replaced by the immediate one.
  m->ZoomTo(p, 2.0, {moved.left, moved.top});
  EXPECT_TRUE(m->savePending());
  m->ClosePin(p, false);
  EXPECT_FALSE(m->savePending());
  EXPECT_EQ(listText(), QByteArray("[\n\n]\n"));
  EXPECT_FALSE(m->userCleared());
}

TEST_F(PinManagerTest, QuitWithNoPinsKeepsTheFile) {
  const QByteArray old = "[\n  {\"file\": \"gone.png\", \"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4, \"shadow\": true}\n]\n";
  QFile f(env_.listPath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(old);
  f.close();
  auto m = make();
  const RestoreCounts c = m->RestoreFromFile();
  EXPECT_TRUE(c.hadFile);
  EXPECT_EQ(c.restored, 0);
  m->Shutdown();
  EXPECT_EQ(listText(), old);
}

TEST_F(PinManagerTest, RestoreSkipsBadEntriesAndClampsIntoTheScreen) {
  const QByteArray png = encodePng(testImage(300, 200));
  for (const char* name : {"a.png", "b.png"}) {
    QFile f(folder_ + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
  }
  QFile outside(dir_.path() + "/Pictures/x");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write(png);
  outside.close();
  QFile list(env_.listPath);
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("[\n  {\"file\": \"a.png\", \"x\": 5000, \"y\": 40, \"w\": 628, \"h\": 428, \"shadow\": false},\n"
             "  {\"file\": \"../x\", \"x\": 1, \"y\": 1, \"w\": 328, \"h\": 228, \"shadow\": true},\n"
             "  {\"file\": \"missing.png\", \"x\": 1, \"y\": 1},\n"
             "  {\"file\": \"\", \"x\": 1},\n"
             "  {\"file\": \"b.png\", \"w\": 999, \"h\": 228}\n");  // truncated: no closing bracket
  list.close();
  auto m = make();
  const RestoreCounts c = m->RestoreFromFile();
  EXPECT_EQ(c.parsed, 5);
  EXPECT_EQ(c.restored, 2);
  EXPECT_EQ(c.skipped, 3);
  ASSERT_EQ(m->pins().size(), 2u);
  const Pin& a = *m->pins()[0];
  EXPECT_DOUBLE_EQ(a.scale, 2.0);
  EXPECT_FALSE(a.shadow);
  EXPECT_EQ(a.rect, (PixelRect{1920 - 628, 40, 1920, 40 + 428}));  // the monitor it was on is gone
  const Pin& b = *m->pins()[1];
  EXPECT_DOUBLE_EQ(b.scale, 1.0);  // the saved size fits no common scale
  EXPECT_EQ(b.rect, (PixelRect{0, 0, 328, 228}));
  EXPECT_FALSE(QFile::exists(env_.listPath + ".tmp"));
  EXPECT_FALSE(m->savePending());  // the restore itself saves nothing
}

TEST_F(PinManagerTest, FourRotationsGiveTheSamePixelsAndRewriteTheFile) {
  auto m = make();
  const QImage original = testImage(300, 200);
  Pin* p = m->CreateFromPng(encodePng(original), 300, 200);
  const PixelRect before = p->rect;
  m->RunCommand(p, kCmdRotateLeft);
  EXPECT_EQ(p->width, 200);
  EXPECT_EQ(p->height, 300);
  EXPECT_EQ(p->rect, (PixelRect{before.left, before.top, before.left + 228, before.top + 328}));
  EXPECT_EQ(decodePng(p->png).pixel(0, 299), original.pixel(0, 0));  // top-left went to bottom-left
  QFile f(p->filePath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), p->png);
  EXPECT_EQ(parsePinList(listText())[0].w, 228);  // saved at once
  for (int i = 0; i < 3; ++i) m->RunCommand(p, kCmdRotateLeft);
  EXPECT_EQ(decodePng(p->png), original);
  for (int i = 0; i < 4; ++i) m->RunCommand(p, kCmdRotateRight);
  EXPECT_EQ(decodePng(p->png), original);

  m->RunCommand(p, kCmdFlipH);
  EXPECT_EQ(p->rect, before);  // a flip keeps the size
  EXPECT_EQ(decodePng(p->png).pixel(299, 0), original.pixel(0, 0));
  m->RunCommand(p, kCmdFlipH);
  m->RunCommand(p, kCmdFlipV);
  m->RunCommand(p, kCmdFlipV);
  EXPECT_EQ(decodePng(p->png), original);
}

TEST_F(PinManagerTest, MenuCommands) {
  auto m = make();
  Pin* p = m->CreateFromPng(encodePng(testImage(300, 200)), 300, 200);
  m->RunCommand(p, kCmdZoom200);
  m->RunCommand(p, kCmdZoom50);
  EXPECT_DOUBLE_EQ(p->scale, 0.5);  // absolute, not relative
  Pin* small = m->CreateFromPng(encodePng(testImage(60, 60)), 60, 60);
  m->RunCommand(small, kCmdZoom20);
  EXPECT_EQ(small->rect.right - small->rect.left, 40 + 28);

  m->RunCommand(p, kCmdShadow);
  EXPECT_FALSE(p->shadow);
  EXPECT_FALSE(parsePinList(listText())[0].shadow);

  m->RunCommand(p, kCmdShowInFolder);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], p->filePath);

  // Two edit requests within the delay open one edit, for the later pin.
  std::vector<Pin*> edits;
  m->SetEditCallback([&edits](Pin* pin) { edits.push_back(pin); });
  m->RunCommand(p, kCmdEdit);
  m->RunCommand(small, kCmdEdit);
  EXPECT_EQ(timers_.lastMs, 150);
  timers_.timers[1]->trigger();
  EXPECT_EQ(edits, std::vector<Pin*>{small});

  const QString file = small->filePath;
  m->RunCommand(small, kCmdDestroy);
  EXPECT_FALSE(QFile::exists(file));
  const QString kept = p->filePath;
  m->RunCommand(p, kCmdClose);
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_TRUE(m->pins().empty());
}

TEST_F(PinManagerTest, PinWithoutFolderHasNoFileAndShowInFolderDoesNothing) {
  env_.folder.clear();
  auto m = make();
  Pin* p = m->CreateFromPng(encodePng(testImage(50, 50)), 50, 50);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->filePath.isEmpty());
  m->RunCommand(p, kCmdShowInFolder);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(parsePinList(listText())[0].file, "");
}

TEST_F(PinManagerTest, ClickHighlightsOnePinAndZoomKeepsTheImageCached) {
  auto m = make();
  Pin* a = m->CreateFromPng(encodePng(testImage(100, 100)), 100, 100);
  cursor_ = {600, 600};
  Pin* b = m->CreateFromPng(encodePng(testImage(100, 100)), 100, 100);
  m->SetActiveAt({a->rect.left + 5, a->rect.top + 5});
  EXPECT_TRUE(a->active);
  EXPECT_FALSE(b->active);
  m->SetActiveAt({b->rect.right - 1, b->rect.bottom - 1});
  EXPECT_FALSE(a->active);
  EXPECT_TRUE(b->active);
  m->SetActiveAt({b->rect.right, b->rect.bottom});  // right and bottom are outside
  EXPECT_FALSE(b->active);

  const qint64 decoded = a->image.cacheKey();
  m->Wheel(a, 120, {a->rect.left + 20, a->rect.top + 20});
  EXPECT_NEAR(a->scale, 1.1, 1e-9);
  m->DragStart(a, {0, 0});
  m->DragMove(a, {50, 50});
  m->DragEnd(a);
  EXPECT_EQ(a->image.cacheKey(), decoded);
}

TEST_F(PinManagerTest, ScreenshotsOfAPinAndItsMenu) {
  auto m = make();
  QImage content(320, 200, QImage::Format_ARGB32);
  content.fill(QColor(250, 250, 245));
  {
    QPainter p(&content);
    p.fillRect(20, 20, 120, 60, QColor(220, 60, 60));
    p.fillRect(180, 100, 120, 80, QColor(60, 120, 220));
    p.drawText(QRect(0, 0, 320, 200), Qt::AlignCenter, "Pinned");
  }
  Pin* plain = m->CreateFromPng(encodePng(content), 320, 200);
  cursor_ = {600, 100};
  Pin* active = m->CreateFromPng(encodePng(content), 320, 200);
  m->SetActiveAt({active->rect.left + 30, active->rect.top + 30});
  // The pins over a light background, as a compositor shows them.
  QImage screen(2 * 348 + 40, 228 + 40, QImage::Format_ARGB32_Premultiplied);
  screen.fill(QColor(200, 205, 210));
  QPainter sp(&screen);
  int x = 20;
  for (Pin* p : {plain, active}) {
    QImage win(p->rect.right - p->rect.left, p->rect.bottom - p->rect.top, QImage::Format_ARGB32_Premultiplied);
    QPainter wp(&win);
    PinWindow::paintPin(*p, wp, win.width(), win.height());
    wp.end();
    sp.drawImage(x, 20, win);
    x += win.width() + 20;
  }
  sp.end();
  EXPECT_FALSE(testutil::saveScreenshot("pin_windows", QPixmap::fromImage(screen)).isEmpty());
  // At zoom 1.0 the image lies pixel for pixel inside the margin.
  QImage win(348, 228, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter wp(&win);
    PinWindow::paintPin(*plain, wp, 348, 228);
  }
  EXPECT_EQ(win.pixel(14 + 30, 14 + 30), content.pixel(30, 30));

  std::unique_ptr<QMenu> menu(buildPinMenu(true, nullptr));
  const QList<QAction*> actions = menu->actions();
  QStringList labels;
  for (QAction* a : actions) labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(labels, (QStringList{"复制图像", "图像另存为…", "-", "显示工具条", "窗口阴影", "缩放", "旋转", "-",
                                 "在文件夹中查看", "关闭", "销毁"}));
  EXPECT_TRUE(actions[4]->isChecked());
  menu->popup(QPoint(100, 100));
  QApplication::processEvents();
  EXPECT_FALSE(testutil::saveScreenshot("pin_menu", *menu).isEmpty());
  QMenu* zoom = actions[5]->menu();
  zoom->popup(QPoint(300, 100));
  QApplication::processEvents();
  EXPECT_FALSE(testutil::saveScreenshot("pin_menu_zoom", *zoom).isEmpty());
  QMenu* rotate = actions[6]->menu();
  rotate->popup(QPoint(300, 100));
  QApplication::processEvents();
  EXPECT_FALSE(testutil::saveScreenshot("pin_menu_rotate", *rotate).isEmpty());
}

// With the pin folder there: an entry whose file is gone or is no picture is dropped
// at the next save, and a second entry for one file gives no second pin (which would
// share, and on "销毁" delete, the first one's picture).
TEST_F(PinManagerTest, EntriesForMissingOrRepeatedFilesAreDroppedAtTheNextSave) {
  const QByteArray png = encodePng(testImage(300, 200));
  {
    QFile f(folder_ + "/a.png");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    QFile bad(folder_ + "/text.png");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
  }
  const char* missing = "Vorlenta_pin_2026-03-04_05-06-07.png";
  QFile list(env_.listPath);
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write(QByteArray("[\n  {\"file\": \"") + missing + "\", \"x\": 7, \"y\": 8, \"w\": 328, \"h\": 228, \"shadow\": false},\n"
             "  {\"file\": \"a.png\", \"x\": 10, \"y\": 20, \"w\": 328, \"h\": 228, \"shadow\": true},\n"
             "  {\"file\": \"../x\", \"x\": 1, \"y\": 1, \"w\": 328, \"h\": 228, \"shadow\": true},\n"
             "  {\"file\": \"a.png\", \"x\": 500, \"y\": 500, \"w\": 328, \"h\": 228, \"shadow\": true},\n"
             "  {\"file\": \"text.png\", \"x\": 3, \"y\": 4, \"w\": 50, \"h\": 60, \"shadow\": true}\n]\n");
  list.close();
  auto m = make();
  const RestoreCounts c = m->RestoreFromFile();
  EXPECT_EQ(c.restored, 1);
  EXPECT_EQ(c.skipped, 4);
  ASSERT_EQ(m->pins().size(), 1u);
  EXPECT_EQ(m->pins()[0]->rect.left, 10);
  EXPECT_TRUE(m->dormant().empty());

  Pin* fresh = m->CreateFromPng(encodePng(testImage(20, 20)), 20, 20);
  ASSERT_NE(fresh, nullptr);
  const std::vector<PinEntry> saved = parsePinList(listText());
  ASSERT_EQ(saved.size(), 2u);  // the two pins only
  EXPECT_EQ(saved[0].file, "a.png");
  EXPECT_EQ(saved[1].file, QFileInfo(fresh->filePath).fileName().toStdString());
  EXPECT_TRUE(QFile::exists(folder_ + "/a.png"));
}

// While the pin folder is unavailable (an unmounted drive), every entry is kept
// unchanged; once it is back, the next start shows the pins at their places.
TEST_F(PinManagerTest, EntriesAreKeptWhileTheFolderIsUnavailable) {
  const QByteArray png = encodePng(testImage(300, 200));
  const QString away = dir_.path() + "/Unmounted/Vorlenta";
  env_.folder = away;
  QFile list(env_.listPath);
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("[\n  {\"file\": \"a.png\", \"x\": 10, \"y\": 20, \"w\": 328, \"h\": 228, \"shadow\": true},\n"
             "  {\"file\": \"b.png\", \"x\": 7, \"y\": 8, \"w\": 328, \"h\": 228, \"shadow\": false}\n]\n");
  list.close();
  auto m = make();
  EXPECT_EQ(m->RestoreFromFile().restored, 0);
  EXPECT_EQ(m->dormant().size(), 2u);
  m->Shutdown();
  m.reset();
  std::vector<PinEntry> saved = parsePinList(listText());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], (PinEntry{"b.png", 7, 8, 328, 228, false}));

  ASSERT_TRUE(QDir().mkpath(away));
  for (const char* name : {"a.png", "b.png"}) {
    QFile f(away + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
  }
  auto again = make();
  EXPECT_EQ(again->RestoreFromFile().restored, 2);
  EXPECT_EQ(again->pins()[1]->rect, (PixelRect{7, 8, 7 + 328, 8 + 228}));
  EXPECT_TRUE(again->dormant().empty());
}

TEST_F(PinManagerTest, WindowsArePlacedInTheToolkitsPixelsAtEveryPixelRatio) {
  const struct { double ratio; QRect want; } cases[] = {
      {1.0, QRect(86, 86, 128, 78)}, {2.0, QRect(43, 43, 64, 39)}, {1.5, QRect(57, 57, 86, 52)},  // 85 * 1.5 falls short of 128
  };
  for (const auto& c : cases) {
    env_.screens = [r = c.ratio] { return std::vector<ScreenMapping>{{{0, 0, 3840, 2160}, r}}; };
    auto m = make();
    Pin* p = m->CreateFromPng(encodePng(testImage(100, 50)), 100, 50);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rect, (PixelRect{86, 86, 214, 164})) << c.ratio;  // screen pixels do not depend on the ratio
    EXPECT_EQ(p->window->geometry(), c.want) << c.ratio;
    // A press at the toolkit's position of the image's corner hits the pin.
    const PixelPoint at = m->toScreen(p->window->x() + 20 / c.ratio, p->window->y() + 20 / c.ratio);
    EXPECT_EQ(at.x, 106) << c.ratio;
    m->SetActiveAt(at);
    EXPECT_TRUE(p->active) << c.ratio;
  }
}

TEST_F(PinManagerTest, WithoutACompositorThePinIsCutToItsImageAndHasNoShadow) {
  bool compositing = false;
  env_.compositing = [&compositing] { return compositing; };
  auto m = make();
  const QImage opaque = testImage(100, 50).convertToFormat(QImage::Format_RGB32);
  Pin* flat = m->CreateFromPng(encodePng(opaque), 100, 50);
  EXPECT_FALSE(flat->translucent);
  EXPECT_EQ(flat->window->mask(), QRegion(14, 14, 100, 50));
  QImage win(128, 78, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter wp(&win);
    PinWindow::paintPin(*flat, wp, 128, 78);
  }
  EXPECT_EQ(qAlpha(win.pixel(14, 7)), 0);  // no shadow in the margin
  EXPECT_EQ(win.pixel(14 + 3, 14 + 4), opaque.pixel(3, 4));
  m->ZoomTo(flat, 2.0, {flat->rect.left, flat->rect.top});
  EXPECT_EQ(flat->window->mask(), QRegion(14, 14, 200, 100));  // follows the zoom

  compositing = true;
  cursor_ = {800, 500};
  Pin* soft = m->CreateFromPng(encodePng(testImage(100, 50)), 100, 50);
  EXPECT_TRUE(soft->translucent);
  EXPECT_TRUE(soft->window->mask().isEmpty());
  {
    QPainter wp(&win);
    PinWindow::paintPin(*soft, wp, 128, 78);
  }
  EXPECT_GT(qAlpha(win.pixel(14, 7)), 0);
}

TEST_F(PinManagerTest, AClickElsewhereOnTheDesktopClearsTheHighlight) {
  host::platform::ManualClickWatcher* watcher = nullptr;
  int made = 0;
  bool available = false;
  env_.makeClickWatcher = [&]() -> std::unique_ptr<host::platform::GlobalClickWatcher> {
    ++made;
    if (!available) return nullptr;
    auto w = std::make_unique<host::platform::ManualClickWatcher>();
    watcher = w.get();
    return w;
  };
  auto m = make();
  Pin* a = m->CreateFromPng(encodePng(testImage(100, 100)), 100, 100);
  EXPECT_EQ(made, 1);
  available = true;  // a failed install is tried again with the next pin, then kept
  cursor_ = {600, 600};
  Pin* b = m->CreateFromPng(encodePng(testImage(100, 100)), 100, 100);
  m->CreateFromPng(encodePng(testImage(10, 10)), 10, 10);
  EXPECT_EQ(made, 2);
  ASSERT_NE(watcher, nullptr);

  watcher->click({a->rect.left + 20, a->rect.top + 20});
  EXPECT_TRUE(a->active);
  watcher->click({b->rect.left + 20, b->rect.top + 20});
  EXPECT_FALSE(a->active);
  EXPECT_TRUE(b->active);
  watcher->click({1500, 50});  // the desktop
  EXPECT_FALSE(a->active);
  EXPECT_FALSE(b->active);
  // A parked pin is never hit.
  watcher->click({b->rect.left + 20, b->rect.top + 20});
  m->EditPause(b);
  EXPECT_FALSE(b->window->isVisible());
  watcher->click({b->rect.left + 20, b->rect.top + 20});
  EXPECT_FALSE(b->active);
}

TEST_F(PinManagerTest, AnEditReplacesTheImageOnlyWithAPictureAndThePinComesBackAtItsPlace) {
  auto m = make();
  cursor_ = {400, 300};
  Pin* p = m->CreateFromPng(encodePng(testImage(300, 200)), 300, 200);
  const QByteArray original = p->png;
  const PixelRect at = p->rect;
  m->EditPause(p);
  EXPECT_TRUE(p->editPaused);
  m->FlushSave("test");
  EXPECT_EQ(parsePinList(listText())[0], (PinEntry{QFileInfo(p->filePath).fileName().toStdString(), at.left, at.top,
                                                   at.right - at.left, at.bottom - at.top, true}));

  // Bytes that are no picture change neither the pin nor its file.
  EXPECT_FALSE(m->UpdateFromEdit(p, QByteArray("garbage")));
  EXPECT_EQ(p->png, original);
  QFile f(p->filePath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), original);
  f.close();

  // An edit that changes the picture's size: the pin returns at its corner with the new size.
  const QByteArray edited = encodePng(testImage(120, 90));
  EXPECT_TRUE(m->UpdateFromEdit(p, edited));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), edited);
  f.close();
  m->EditResume(p);
  EXPECT_FALSE(p->editPaused);
  EXPECT_EQ(p->rect, (PixelRect{at.left, at.top, at.left + 148, at.top + 118}));
  EXPECT_EQ(parsePinList(listText())[0].w, 148);
  EXPECT_EQ(p->window->geometry(), QRect(at.left, at.top, 148, 118));

  // An edit that cannot be opened brings the pin back at once.
  bool opened = false;
  m->BeginPinEdit(p, [&](Pin* pin, const PixelRect& r) {
    opened = true;
    EXPECT_TRUE(pin->editPaused);
    EXPECT_EQ(r, p->rect);
    return false;
  });
  EXPECT_TRUE(opened);
  EXPECT_FALSE(p->editPaused);
  m->BeginPinEdit(p, [](Pin*, const PixelRect&) { return true; });
  EXPECT_TRUE(p->editPaused);
}

// "图像另存为…": the chosen file is written whole; a link there stays a link and the
// file it points to takes the image; the longest names are saved; a cancel, a device
// and a folder write nothing.
TEST_F(PinManagerTest, SaveAsWritesThroughLinksAndTakesTheLongestNames) {
  auto m = make();
  const QByteArray png = encodePng(testImage(30, 20));
  const QString out = dir_.path() + "/out";
  ASSERT_TRUE(QDir().mkpath(out));
  QFile old(out + "/real.png");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
  old.close();
  ASSERT_TRUE(QFile::link(out + "/real.png", out + "/link.png"));
  const struct {
    const char* what;
    QString chosen;
    bool saved;
    QString lands;  // the file that holds the image afterwards
  } cases[] = {
      {"a new file", out + "/new.png", true, out + "/new.png"},
      {"a link to a file", out + "/link.png", true, out + "/real.png"},
      {"a 255-byte name", out + "/" + QString(251, 'n') + ".png", true, out + "/" + QString(251, 'n') + ".png"},
      {"a 255-byte name of CJK characters", out + "/" + QString(85, QChar(0x56fe)), true,
       out + "/" + QString(85, QChar(0x56fe))},
      {"cancelled", QString(), false, QString()},
      {"a device", QStringLiteral("/dev/full"), false, QString()},
      {"a folder", out, false, QString()},
  };
  QString initial;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_.saveDialog = [&](QWidget*, const QString& start) {
      initial = start;
      return c.chosen;
    };
    auto saver = make();
    EXPECT_EQ(saver->SavePinAs(nullptr, png), c.saved);
    EXPECT_EQ(initial, folder_ + "/Vorlenta_pin_2026-03-04_05-06-07.png");
    if (!c.lands.isEmpty()) {
      QFile f(c.lands);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), png);
    }
  }
  EXPECT_TRUE(QFileInfo(out + "/link.png").isSymLink());
  QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System);
  left.sort();
  QStringList want{"link.png", "new.png", "real.png", QString(251, 'n') + ".png", QString(85, QChar(0x56fe))};
  want.sort();
  EXPECT_EQ(left, want);  // no temporary file left behind
}

// "图像另存为…" onto another user's link in a sticky shared folder (as /tmp) writes
// nothing and tells the user why; the user's own link there still takes the image and
// the file behind it keeps its mode.
TEST_F(PinManagerTest, SaveAsRefusesAnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const QByteArray png = encodePng(testImage(30, 20));
  const QString shared = dir_.path() + "/shared", home = dir_.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(home));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  for (const QString& file : {home + "/bashrc", home + "/mine.png"}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
  }
  ASSERT_TRUE(testutil::makeLinkOwnedBy(home + "/bashrc", shared + "/theirs.png", testutil::kOtherUser));
  ASSERT_TRUE(testutil::makeLinkOwnedBy(home + "/planted.png", shared + "/dangling.png", testutil::kOtherUser));
  ASSERT_TRUE(testutil::makeLinkOwnedBy(home + "/mine.png", shared + "/mine.png", ::geteuid()));
  const struct {
    const char* what;
    QString chosen;
    bool saved;
    QString file;  // where the image lands, or the file that must stay as it was
    QByteArray after;
  } cases[] = {
      {"another user's link", shared + "/theirs.png", false, home + "/bashrc", "old"},
      {"another user's dangling link", shared + "/dangling.png", false, home + "/planted.png", {}},
      {"the user's own link", shared + "/mine.png", true, home + "/mine.png", png},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList notices;
    env_.saveDialog = [&](QWidget*, const QString&) { return c.chosen; };
    env_.saveNotice = [&](QWidget*, const QString& text) { notices << text; };
    auto saver = make();
    EXPECT_EQ(saver->SavePinAs(nullptr, png), c.saved);
    EXPECT_EQ(notices.size(), c.saved ? 0 : 1);
    if (!notices.isEmpty()) {
      EXPECT_TRUE(notices[0].contains(c.chosen)) << notices[0].toStdString();
    }
    QFile f(c.file);
    EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), c.after);
  }
  EXPECT_EQ(testutil::modeOf(home + "/mine.png"), 0600);
  EXPECT_TRUE(QFileInfo(shared + "/theirs.png").isSymLink());
  EXPECT_TRUE(QFileInfo(shared + "/mine.png").isSymLink());
}

// A pin moved by the window manager (here: its window placed from outside, as after a
// change of the screens) keeps its new place: in the list file, for a later edit and
// for its own moves. The manager's own moves (drag, zoom) are not taken for one; at a
// pixel ratio of 2 the place is read in screen pixels.
TEST_F(PinManagerTest, APinMovedByTheWindowManagerKeepsItsNewPlace) {
  env_.showWindows = true;
  const struct {
    double ratio;
    QPoint movedTo;     // toolkit pixels
    PixelPoint screen;  // the window's new top-left corner in screen pixels
  } cases[] = {{1.0, {500, 300}, {500, 300}}, {2.0, {250, 150}, {500, 300}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    env_.screens = [r = c.ratio] { return std::vector<ScreenMapping>{{{0, 0, 3840, 2160}, r}}; };
    timers_.timers.clear();
    auto m = make();
    Pin* p = m->CreateFromPng(encodePng(testImage(100, 50)), 100, 50);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(testutil::waitUntil([&] { return p->window->isVisible(); }));
    // The manager's own moves keep the rectangles it gave: a drag, and a zoom whose
    // window moves are reported like the window manager's.
    const int w0 = p->rect.right - p->rect.left, h0 = p->rect.bottom - p->rect.top;
    m->DragStart(p, {100, 100});
    m->DragMove(p, {140, 120});
    m->DragEnd(p);
    const PixelRect dragged{86 + 40, 86 + 20, 86 + 40 + w0, 86 + 20 + h0};
    EXPECT_EQ(p->rect, dragged);
    EXPECT_EQ(p->savedRect, dragged);
    FakeTimers::Timer& follow = *timers_.timers[2];
    m->ZoomTo(p, 1.5, {dragged.left + 50, dragged.top + 30});
    const PixelRect zoomed = p->rect;
    ASSERT_NE(zoomed.left, dragged.left);
    ASSERT_TRUE(testutil::waitUntil([&] { return follow.active(); }));
    follow.trigger();
    EXPECT_EQ(p->rect, zoomed);
    saveTimer().trigger();
    EXPECT_EQ(parsePinList(listText())[0].x, zoomed.left);

    const int w = zoomed.right - zoomed.left, h = zoomed.bottom - zoomed.top;
    p->window->windowHandle()->setPosition(c.movedTo);
    // The image may lie a screen pixel into a window placed on whole toolkit pixels.
    const int x = c.screen.x + p->offsetX, y = c.screen.y + p->offsetY;
    const PixelRect moved{x, y, x + w, y + h};
    ASSERT_TRUE(testutil::waitUntil([&] { return p->window->geometry().topLeft() == c.movedTo && follow.active(); }));
    EXPECT_EQ(timers_.lastMs, PinnedImageManager::kFollowDelayMs);
    follow.trigger();
    EXPECT_EQ(p->rect, moved);
    EXPECT_EQ(p->savedRect, moved);
    ASSERT_TRUE(m->savePending());
    saveTimer().trigger();
    const std::vector<PinEntry> list = parsePinList(listText());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].x, moved.left);
    EXPECT_EQ(list[0].y, moved.top);

    // An edit opens over the new place, and the pin comes back there.
    PixelRect openedAt;
    m->BeginPinEdit(p, [&](Pin*, const PixelRect& r) {
      openedAt = r;
      return true;
    });
    EXPECT_EQ(openedAt, moved);
    m->EditResume(p);
    ASSERT_TRUE(testutil::waitUntil([&] { return p->window->isVisible(); }));
    EXPECT_EQ(p->rect, moved);
    EXPECT_EQ(p->window->geometry().topLeft(), c.movedTo);
  }
}
