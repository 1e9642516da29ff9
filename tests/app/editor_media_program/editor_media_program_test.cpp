// The real program (dist/vorlenta with the app) on a private X server, driven with
// synthetic mouse and keyboard input as a user would: on the reminders page, "专家模式"
// opens the full task editor for a new task; a title and detail text are typed; the
// editor's "插入图片" takes a picture through the open-file dialog (the path typed into
// it), "插入表情" an emoji from the picker and "插入附件" a file; "保存" writes the task.
// The database then holds the picture's reference, the emoji and the attachment, the
// media folders hold their files, and after a restart the task shows the picture and
// the attachment chip again, whose "保存" writes the attachment through the save
// dialog. A second walk pastes with Ctrl+V from the X clipboard: plain text goes in as
// text, a PNG as a stored picture.
//
// Every step waits for what the screen shows next, with generous limits, so a loaded
// machine only makes it slower. The positions are those of the main window at its
// default size on a 1920 x 1080 screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "app/core/database/open_database.h"
#include "app/core/editor/emoji/emoji_table.h"
#include "app/core/media/attachment_item.h"
#include "app/core/richdoc/delta_image.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "support/alarm_program.h"
#include "support/clipboard_owner.h"
#include "support/png_bytes.h"
#include "support/private_xvfb.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace {

using testprogram::clickAt;
using testprogram::ClipboardOwner;
using testprogram::grabScreen;
using testprogram::key;
using testprogram::mainWindow;
using testprogram::typeText;
using testprogram::windowGeometry;
using testprogram::xdotool;
using testutil::await;

// The main window's default size, and places within it (logical pixels from its top-left).
const QSize kWindowSize(1366, 768);
const QPoint kRemindersTile(46, 136);  // 闹钟日程 in the side navigation
const QPoint kExpertButton(955, 134);  // 专家模式 of the quick-add row
const QPoint kTaskRow(503, 213);       // the first row of the task list
// The full editor for a new task.
const QPoint kTitleField(831, 68);
const QPoint kDetailText(884, 480);
const QPoint kMoreButton(1313, 369);        // "更多" at the toolbar's right end
const QPoint kOverflowEmoji(1028, 413);     // entries of the overflow row it opens
const QPoint kOverflowImage(1108, 413);
const QPoint kOverflowAttachment(1148, 413);
const QPoint kFirstEmoji(902, 451);  // the first cell of the picker's "emotion" grid
const QPoint kSaveButton(927, 744);
const QRect kFullEditor(433, 343, 909, 376);
const QRect kFullChipBand(440, 636, 900, 80);
// The compact editor beside the list, shown for the selected task.
const QRect kCompactEditor(1021, 343, 333, 411);
const QRect kCompactChipBand(1021, 675, 333, 70);
const QPoint kCompactChip(1108, 725);
const QPoint kChipMenuSave(1170, 680);  // "保存" of the menu a right-click on the chip opens

const QColor kAccent(0x3B, 0x6E, 0xE8);
// The pictures: colours no part of the program draws.
const QColor kMagenta(0xE0, 0x20, 0xC0);
const QColor kGreen(0x20, 0xB0, 0x40);
const QColor kBlue(0x10, 0x30, 0xF0);

using testprogram::countPixels;
using testprogram::PixelTest;

PixelTest near(const QColor& want, int tolerance = 24) {
  return [want, tolerance](const QColor& c) { return testprogram::colourNear(c, want, tolerance); };
}

// Text and icon strokes of the light theme.
bool dark(const QColor& c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; }

// The yellow of an emoji face.
bool yellow(const QColor& c) { return c.red() > 200 && c.green() > 150 && c.blue() < 110; }

bool anyPixelAround(const QPoint& p, int radius, const PixelTest& test) {
  return countPixels(QRect(p - QPoint(radius, radius), QSize(2 * radius + 1, 2 * radius + 1)), test) > 0;
}

// Lets the screen catch up before a picture is taken for people to look at.
void settle(int ms = 700) { testprogram::pauseFor(ms); }

// A visible window of the program other than the main window and the off-screen helper
// windows: a file dialog while it is shown; empty otherwise.
QString dialogWindow(qint64 pid, const QString& main) {
  for (const QString& wid : testprogram::programWindows(pid)) {
    if (wid == main) continue;
    const QRect g = windowGeometry(wid);
    if (g.x() >= 0 && g.y() >= 0 && g.width() >= 300 && g.height() >= 200) return wid;
  }
  return {};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one stored file of an image reference ("<ref>.<ext>"), or empty.
QString imageFile(const QString& data, const QString& ref) {
  const QDir dir(data + "/guest/alarm_images");
  const QStringList files = dir.entryList({ref + ".*"}, QDir::Files);
  return files.size() == 1 ? dir.filePath(files[0]) : QString();
}

// A running program with its main window on the screen.
class Program : public testprogram::ProgramWindow {
 public:
  Program(const QString& root, const QString& data)
      : ProgramWindow(root, data, QStringLiteral("editor_media_program_failed"), kWindowSize) {}

  // The reminders page, then "专家模式": the full editor of a new task, its "保存" drawn.
  bool openNewTaskEditor() {
    return testutil::waitUntil([&] {
      clickAt(at(kRemindersTile));
      testprogram::pauseFor(1500);
      clickAt(at(kExpertButton));
      return testutil::waitUntil([&] { return anyPixelAround(at(kSaveButton), 3, near(kAccent, 16)); }, 5000);
    }, 120000);
  }

  // "更多" of the editor's toolbar, then one entry of its overflow row.
  bool overflowEntry(const QPoint& entry) {
    const bool open = testutil::waitUntil([&] {
      clickAt(at(kMoreButton));
      return testutil::waitUntil([&] { return anyPixelAround(at(entry), 8, dark); }, 5000);
    }, 60000);
    if (!open) return false;
    clickAt(at(entry));
    return true;
  }

  // Types `path` into the file dialog (open or save) once it is shown and confirms it.
  bool chooseFile(const QString& path) {
    QString dialog;
    if (!testutil::waitUntil([&] { return !(dialog = dialogWindow(pid(), wid_)).isEmpty(); }, 30000)) return false;
    // The keys go to the dialog once it has the keyboard focus.
    if (!testutil::waitUntil([&] {
          if (xdotool({"getwindowfocus"}) == dialog) return true;
          xdotool({"windowfocus", "--sync", dialog});
          return false;
        }, 30000))
      return false;
    key("ctrl+a");
    typeText(path);
    key("Return");
    return testutil::waitUntil([&] { return dialogWindow(pid(), wid_).isEmpty(); }, 30000);
  }

  // "保存", then the editor closes.
  bool save() {
    clickAt(at(kSaveButton));
    return testutil::waitUntil([&] { return !anyPixelAround(at(kSaveButton), 3, near(kAccent, 16)); }, 30000);
  }
};

// The guest database's live tasks with their stored detail and attachment list.
struct StoredTask {
  app::db::Task task;
  QString detail;
  QString attachments;
};

std::vector<StoredTask> storedTasks(const QString& data) {
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  app::alarm::AlarmDao dao(db);
  std::vector<StoredTask> out;
  for (const app::db::Task& t : testprogram::liveTasks(dao))
    out.push_back({t, await(dao.getDetail(t.id)).value_or(QString()), await(dao.getAttachments(t.id))});
  await(db->close());
  return out;
}

// The picture of the file dialog: its left half magenta, its right half green.
QImage twoColourPicture() {
  QImage image(200, 120, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 100, 120, kMagenta);
  p.fillRect(100, 0, 100, 120, kGreen);
  return image;
}

TEST(EditorMediaProgram, PictureEmojiAndAttachmentOfANewTaskAreStoredAndShownAfterARestart) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  const QString picturePath = tmp.path() + "/walk-picture.png";
  const QString notesPath = tmp.path() + "/walk-notes.txt";
  const QByteArray notes = "first line of the notes\nsecond line\n";
  ASSERT_TRUE(twoColourPicture().save(picturePath, "PNG"));
  ASSERT_TRUE(writeFile(notesPath, notes));
  const std::string_view firstEmoji = app::emoji::emojisOfCategory("emotion").front();
  const QString emoji = QString::fromUtf8(firstEmoji.data(), qsizetype(firstEmoji.size()));

  {
    Program program(tmp.path(), data);
    ASSERT_TRUE(program.waitForWindow()) << "no main window at its default size";
    ASSERT_TRUE(program.openNewTaskEditor()) << "the full editor did not open";
    testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_new_task"));

    clickAt(program.at(kTitleField));
    typeText(QStringLiteral("media task"));
    clickAt(program.at(kDetailText));
    typeText(QStringLiteral("walk text "));

    // 插入图片: the picture is drawn at its natural size (it is small).
    ASSERT_TRUE(program.overflowEntry(kOverflowImage)) << "the toolbar's overflow row did not open";
    ASSERT_TRUE(program.chooseFile(picturePath)) << "no open-file dialog, or it stayed open";
    EXPECT_TRUE(testutil::waitUntil([&] {
      return countPixels(program.at(kFullEditor), near(kMagenta)) > 100 * 120 * 8 / 10 &&
             countPixels(program.at(kFullEditor), near(kGreen)) > 100 * 120 * 8 / 10;
    }, 30000)) << "the picture is not drawn in the editor";
    settle();
    testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_picture"));

    // 插入表情: the picker opens on "emotion"; its first cell goes in at the caret.
    ASSERT_TRUE(program.overflowEntry(kOverflowEmoji));
    ASSERT_TRUE(testutil::waitUntil([&] { return anyPixelAround(program.at(kFirstEmoji), 10, yellow); }))
        << "the emoji picker did not open";
    settle(300);
    testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_emoji_picker"));
    clickAt(program.at(kFirstEmoji));
    EXPECT_TRUE(testutil::waitUntil([&] { return !anyPixelAround(program.at(kFirstEmoji), 10, yellow); }))
        << "the emoji picker stayed open";

    // 插入附件: the chip with the file's name appears below the text.
    EXPECT_EQ(countPixels(program.at(kFullChipBand), dark), 0) << "something is drawn where the chip goes";
    ASSERT_TRUE(program.overflowEntry(kOverflowAttachment));
    ASSERT_TRUE(program.chooseFile(notesPath)) << "no open-file dialog, or it stayed open";
    EXPECT_TRUE(testutil::waitUntil([&] { return countPixels(program.at(kFullChipBand), dark) > 25; }, 30000))
        << "no attachment chip";
    settle();
    testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_attachment"));

    ASSERT_TRUE(program.save()) << "the editor stayed open after 保存";
    settle();
    testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_saved"));
  }

  // The database: the task, its detail with the text, the emoji and the picture's
  // reference, and its attachment list; the media folders hold both files.
  const std::vector<StoredTask> tasks = storedTasks(data);
  ASSERT_EQ(tasks.size(), 1u);
  const StoredTask& stored = tasks[0];
  EXPECT_EQ(stored.task.title, QStringLiteral("media task"));
  EXPECT_TRUE(stored.detail.contains(QStringLiteral("walk text "))) << stored.detail.toStdString();
  EXPECT_TRUE(stored.detail.contains(emoji)) << stored.detail.toStdString();
  EXPECT_FALSE(stored.detail.contains(QStringLiteral("data:"))) << "the picture is stored by reference";
  const QSet<QString> refs = app::richdoc::DeltaImage::collectRefUuids(stored.detail);
  ASSERT_EQ(refs.size(), 1) << stored.detail.toStdString();
  const QString pictureFile = imageFile(data, *refs.begin());
  ASSERT_FALSE(pictureFile.isEmpty()) << "no file for image " << refs.begin()->toStdString();
  const QImage picture(pictureFile);
  ASSERT_EQ(picture.size(), QSize(200, 120));
  EXPECT_TRUE(near(kMagenta, 8)(picture.pixelColor(20, 60)));
  EXPECT_TRUE(near(kGreen, 8)(picture.pixelColor(180, 60)));

  const QList<app::media::AttachmentItem> items = app::media::AttachmentItem::listFromJson(stored.attachments);
  ASSERT_EQ(items.size(), 1) << stored.attachments.toStdString();
  EXPECT_EQ(items[0].name(), QStringLiteral("walk-notes.txt"));
  EXPECT_EQ(items[0].mime(), QStringLiteral("text/plain"));
  EXPECT_EQ(items[0].size(), notes.size());
  EXPECT_FALSE(items[0].dataUri().has_value());
  EXPECT_EQ(readFile(data + "/guest/alarm_attachments/" + items[0].fileRef()), notes);

  // A new start: selecting the task shows its detail beside the list with the picture
  // and the chip.
  Program again(tmp.path(), data);
  ASSERT_TRUE(again.waitForWindow());
  EXPECT_TRUE(testutil::waitUntil([&] {
    clickAt(again.at(kRemindersTile));
    testprogram::pauseFor(1500);
    clickAt(again.at(kTaskRow));
    return testutil::waitUntil([&] {
      return countPixels(again.at(kCompactEditor), near(kMagenta)) > 1000 &&
             countPixels(again.at(kCompactEditor), near(kGreen)) > 1000;
    }, 10000);
  }, 120000)) << "the stored picture is not drawn";
  EXPECT_TRUE(testutil::waitUntil([&] { return countPixels(again.at(kCompactChipBand), dark) > 25; }))
      << "no attachment chip after the restart";
  settle();
  testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_reopened"));

  // The chip's "保存" writes the stored attachment where the save dialog says.
  const QString savedPath = tmp.path() + "/saved-notes.txt";
  ASSERT_TRUE(testutil::waitUntil([&] {
    clickAt(again.at(kCompactChip), 3);
    return testutil::waitUntil([&] { return anyPixelAround(again.at(kChipMenuSave), 6, dark); }, 5000);
  }, 60000)) << "the chip menu did not open";
  testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_chip_menu"));
  clickAt(again.at(kChipMenuSave));
  ASSERT_TRUE(again.chooseFile(savedPath)) << "no save dialog, or it stayed open";
  EXPECT_TRUE(testutil::waitUntil([&] { return readFile(savedPath) == notes; }))
      << "the attachment was not written to " << savedPath.toStdString();
}

TEST(EditorMediaProgram, CtrlVPastesClipboardTextAndThenAClipboardPictureThatIsStored) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  const QString data = tmp.path() + "/data";
  QImage clip(180, 90, QImage::Format_RGB32);
  clip.fill(kBlue);

  {
    Program program(tmp.path(), data);
    ASSERT_TRUE(program.waitForWindow()) << "no main window at its default size";
    ASSERT_TRUE(program.openNewTaskEditor()) << "the full editor did not open";
    clickAt(program.at(kTitleField));
    typeText(QStringLiteral("paste picture"));
    clickAt(program.at(kDetailText));
    const int untyped = countPixels(program.at(kFullEditor), dark);
    typeText(QStringLiteral("pasted: "));
    // The text below counts the pasted text's strokes: the typed ones are drawn first.
    ASSERT_TRUE(testutil::waitUntil([&] { return countPixels(program.at(kFullEditor), dark) > untyped + 40; }, 30000))
        << "the typed text is not drawn";

    // Text only: no picture is found, the text goes in at the caret.
    {
      ClipboardOwner text(QStringLiteral("UTF8_STRING"), "clip-text");
      ASSERT_TRUE(text.offered()) << "the clipboard does not offer the text (is xclip installed?)";
      const int before = countPixels(program.at(kFullEditor), dark);
      key("ctrl+v");
      EXPECT_TRUE(testutil::waitUntil([&] { return countPixels(program.at(kFullEditor), dark) > before + 60; }, 30000))
          << "the clipboard text was not pasted";
    }

    // A PNG: it is stored and drawn at the caret.
    ClipboardOwner picture(QStringLiteral("image/png"), toPngBytes(clip));
    ASSERT_TRUE(picture.offered()) << "the clipboard does not offer the PNG";
    EXPECT_EQ(countPixels(program.at(kFullEditor), near(kBlue)), 0);
    key("ctrl+v");
    EXPECT_TRUE(testutil::waitUntil(
        [&] { return countPixels(program.at(kFullEditor), near(kBlue)) > 180 * 90 * 8 / 10; }, 30000))
        << "the pasted picture is not drawn";
    settle();
    testutil::saveScreenScreenshot(QStringLiteral("editor_media_program_pasted"));
    ASSERT_TRUE(program.save()) << "the editor stayed open after 保存";
  }

  const std::vector<StoredTask> tasks = storedTasks(data);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].task.title, QStringLiteral("paste picture"));
  EXPECT_TRUE(tasks[0].detail.contains(QStringLiteral("pasted: clip-text"))) << tasks[0].detail.toStdString();
  EXPECT_FALSE(tasks[0].detail.contains(QStringLiteral("data:"))) << "the picture is stored by reference";
  const QSet<QString> refs = app::richdoc::DeltaImage::collectRefUuids(tasks[0].detail);
  ASSERT_EQ(refs.size(), 1) << tasks[0].detail.toStdString();
  const QString file = imageFile(data, *refs.begin());
  ASSERT_FALSE(file.isEmpty()) << "no file for image " << refs.begin()->toStdString();
  const QImage stored(file);
  EXPECT_EQ(stored.size(), QSize(180, 90));
  EXPECT_TRUE(near(kBlue, 8)(stored.pixelColor(90, 45)));
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
