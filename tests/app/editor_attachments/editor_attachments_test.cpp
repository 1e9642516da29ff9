// The editor's attachment list over fake files and dialogs: adding (limits, repeats,
// a 3 GB file refused unread), saving, removing, the content loaded at opening, missing
// files turning synced, the section's chips and menu, and screenshots of every state.
#include "app/widgets/editor/attachments/editor_attachments.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/attachments/attachment_section.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/theme/icon_font.h"
#include "common/futures.h"
#include "support/file_modes.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using app::media::AttachmentItem;
using namespace app::widgets;
using namespace app::widgets::editor;

namespace {

// The service lambdas capture this fixture and read its members when they are called, so a test
// can change files or savePath after make() and the next operation sees the new value. For the
// same reason a fixture must stay where it was built.
struct Fixture {
  Fixture() {
    // Only lower-case extensions match here, so "exact.ZIP" is accepted only if the extension is
    // lowered before this is asked.
    services.allows = [](const QString& ext) { return ext == "zip" || ext == "pdf" || ext == "txt"; };
    services.allowedExtensions = [] { return QStringList{"zip", "pdf", "txt"}; };
    // The counter rises before use, so the first reference is "new-1".
    services.newRef = [this] { return QStringLiteral("new-%1").arg(++refs); };
    services.hint = [this](QWidget*, const QString& message) { hints.append(message); };
    // An unknown reference gives an empty optional, which differs from a known file with no bytes.
    // The future is already finished when returned.
    services.readBytes = [this](const QString& ref) {
      return vorlenta::futures::readyFuture(files.contains(ref) ? std::optional<QByteArray>(files.value(ref))
                                                                : std::optional<QByteArray>());
    };
    // The name offered to the dialog is recorded even when the answer is a cancel. An empty
    // savePath, the starting value, stands for that cancel.
    services.pickSavePath = [this](const QString& name) {
      suggested.append(name);
      return vorlenta::futures::readyFuture(savePath);
    };
  }
  // The returned object belongs to view and is not deleted by the tests. The signal is connected
  // after construction, so the initial list is not recorded in reported.
  EditorAttachments* make(QList<AttachmentItem> initial = {}) {
    auto* a = new EditorAttachments(&view, std::move(initial), services, &view);
    QObject::connect(a, &EditorAttachments::attachmentsChanged,
                     [this](const QList<AttachmentItem>& items) { reported.append(items); });
    return a;
  }
  // Calling this twice with one name and size rewrites the same path with the same bytes, which is
  // how the tests offer a repeated file.
  QString writeFile(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The bound is 4194304 bytes, so the files around the 2 MB limit get real content, while the 3
    // GB one only gets a length.
    if (size <= (4 << 20)) f.write(QByteArray(size, 'x'));
    else EXPECT_TRUE(f.resize(size));  // sparse: nothing to read, only its length
    return path;
  }
  // A failed assertion in here leaves only this helper. The test that called it goes on with its
  // next line.
  template <class T>
  static void wait(QFuture<T> f) {
    ASSERT_TRUE(testutil::waitUntil([&] { return f.isFinished(); }));
  }

  QTemporaryDir dir;
  QWidget view;
  AttachmentServices services;
  QHash<QString, QByteArray> files;
  QString savePath;
  QStringList suggested;
  QStringList hints;
  // One entry per change signal, each the whole list as sent, so its size counts the signals.
  QList<QList<AttachmentItem>> reported;
  int refs = 0;
};

}  // namespace

TEST(EditorAttachments, AddingChecksTypeSizeAndRepeats) {
  Fixture fx;
  EditorAttachments* a = fx.make();
  // 2097152 is 2 * 1024 * 1024, exactly the limit, which is still accepted.
  fx.wait(a->addFile(fx.writeFile("exact.ZIP", 2097152)));
  ASSERT_EQ(a->items().size(), 1);
  const AttachmentItem& added = a->items()[0];
  EXPECT_EQ(added.name(), "exact.ZIP");
  EXPECT_EQ(added.mime(), "application/zip");
  EXPECT_EQ(added.size(), 2097152);
  EXPECT_EQ(added.localRef(), "new-1");
  EXPECT_EQ(added.sort(), 0);
  // "eHh4" is the base64 form of "xxx", the first three bytes of the written file.
  EXPECT_TRUE(added.dataUri()->startsWith("data:application/zip;base64,eHh4"));
  ASSERT_EQ(fx.reported.size(), 1);
  EXPECT_EQ(fx.reported[0], a->items());

  // One byte over the limit is refused, though 2097153 / 1024 still shows as 2048 KB in the
  // message: the bytes decide, not the rounded figure.
  fx.wait(a->addFile(fx.writeFile("over.zip", 2097153)));
  fx.wait(a->addFile(fx.writeFile("exact.ZIP", 2097152)));  // the same file again
  // Ten bytes are far below the size limit, so only the type can refuse this file.
  fx.wait(a->addFile(fx.writeFile("setup.exe", 10)));
  fx.wait(a->addFile(fx.dir.filePath("gone.txt")));          // vanished before reading
  // The messages come in the order of the four calls above. The formats are listed as pdf/txt/zip
  // although the service gives zip, pdf, txt, so the message must sort them.
  EXPECT_EQ(fx.hints, (QStringList{"附件 2048 KB 超限（上限 2 MB）", "该附件已在文档中！",
                                   "不支持的文件类型：.exe\n支持的格式：pdf/txt/zip", "附件添加失败"}));
  EXPECT_EQ(a->items().size(), 1);
  // Refused files send no change signal: the one report is still that of the first file.
  EXPECT_EQ(fx.reported.size(), 1);

  fx.wait(a->addFile(fx.writeFile("README", 5)));  // no extension: no type test
  ASSERT_EQ(a->items().size(), 2);
  EXPECT_EQ(a->items()[1].mime(), "application/octet-stream");
  // The four refusals in between use up no sort number, so the second accepted file gets 1.
  EXPECT_EQ(a->items()[1].sort(), 1);
}

TEST(EditorAttachments, AHugeFileIsRefusedWithoutReadingIt) {
  Fixture fx;
  EditorAttachments* a = fx.make();
  // 3LL << 30 is 3221225472 bytes, or 3145728 KB in the message. The LL is needed because the
  // value does not fit in a 32-bit int.
  const QString path = fx.writeFile("huge.zip", 3LL << 30);
  // Unreadable content: only a refusal by size can answer without touching it.
  QFile::setPermissions(path, QFileDevice::WriteOwner);
  fx.wait(a->addFile(path));
  EXPECT_EQ(fx.hints, QStringList{"附件 3145728 KB 超限（上限 2 MB）"});
  EXPECT_TRUE(a->items().isEmpty());
}

TEST(EditorAttachments, SavingWritesFromMemoryOrTheStore) {
  Fixture fx;
  // "loc" is never put into files, so this item's bytes can only come from the content it carries.
  const AttachmentItem fresh = makeAttachmentItem("loc", "fresh.txt", "fresh content", 0);
  // This item carries no content, so saving it has to read "stored" through readBytes.
  const AttachmentItem stored("stored", "stored.pdf", "application/pdf", 3, 1);
  const AttachmentItem absent("absent", "absent.pdf", "application/pdf", 3, 2, QStringLiteral("srv"));
  fx.files.insert("stored", "pdf");
  EditorAttachments* a = fx.make({fresh, stored, absent});

  fx.savePath = fx.dir.filePath("out-fresh.txt");
  fx.wait(a->saveAttachment(fresh));
  QFile out(fx.savePath);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), "fresh content");

  fx.savePath = fx.dir.filePath("out-stored.pdf");
  fx.wait(a->saveAttachment(stored));
  QFile out2(fx.savePath);
  ASSERT_TRUE(out2.open(QIODevice::ReadOnly));
  EXPECT_EQ(out2.readAll(), "pdf");

  fx.wait(a->saveAttachment(absent));
  EXPECT_EQ(fx.hints, QStringList{"文件尚未同步到本机\n下次自动同步时会下载\n也可到「我的-立即同步」手动触发"});
  // "absent.pdf" is not among the suggested names: the save dialog is not opened for a file whose
  // bytes can't be had.
  EXPECT_EQ(fx.suggested, (QStringList{"fresh.txt", "stored.pdf"}));

  fx.savePath.clear();  // cancelled: nothing written, no message
  fx.wait(a->saveAttachment(fresh));
  // The one message is still that of the absent file.
  EXPECT_EQ(fx.hints.size(), 1);
}

// A save onto a name that another user placed as a link in a sticky shared folder (as
// /tmp) writes nothing and tells the user why; the user's own link there takes the file
// and stays a link, and a replaced file keeps its mode.
TEST(EditorAttachments, SavingOntoAnotherUsersLinkIsRefusedAndTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  Fixture fx;
  const AttachmentItem fresh = makeAttachmentItem("loc", "fresh.txt", "fresh content", 0);
  EditorAttachments* a = fx.make({fresh});
  const QString shared = fx.dir.filePath("shared");
  ASSERT_TRUE(QDir().mkpath(shared));
  // The mode is set with chmod because the umask could take bits away from a mode given at
  // creation. The test needs the folder both sticky and writable by everyone.
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString victim = fx.writeFile("victim", 3), mine = fx.writeFile("mine.txt", 3);
  // 0600 makes the mode check below meaningful, since a newly created file commonly gets a wider
  // mode.
  ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0600), 0);
  ASSERT_TRUE(testutil::makeLinkOwnedBy(victim, shared + "/theirs.txt", testutil::kOtherUser));
  ASSERT_TRUE(testutil::makeLinkOwnedBy(mine, shared + "/mine.txt", ::geteuid()));
  // A file that can't be opened reads as empty, so a deleted victim would fail the comparison with
  // "xxx" as well.
  auto contentOf = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  fx.savePath = shared + "/theirs.txt";
  fx.wait(a->saveAttachment(fresh));
  EXPECT_EQ(contentOf(victim), "xxx");
  ASSERT_EQ(fx.hints.size(), 1);
  // The message must name the path the user chose, which is the link and not its target.
  EXPECT_TRUE(fx.hints[0].contains(fx.savePath)) << fx.hints[0].toStdString();

  fx.savePath = shared + "/mine.txt";
  fx.wait(a->saveAttachment(fresh));
  EXPECT_EQ(contentOf(mine), "fresh content");
  EXPECT_EQ(testutil::modeOf(mine), 0600);
  EXPECT_TRUE(QFileInfo(fx.savePath).isSymLink());
  EXPECT_EQ(fx.hints.size(), 1);  // no message for a save that was made
}

TEST(EditorAttachments, LoadingFillsContentAndMarksMissingFilesUntilTheyArrive) {
  Fixture fx;
  const AttachmentItem local("loc", "a.pdf", "application/pdf", 3, 0);
  const AttachmentItem remote("loc2", "b.pdf", "application/pdf", 3, 1, QStringLiteral("srv"));
  fx.files.insert("loc", "abc");
  EditorAttachments* a = fx.make({local, remote});
  fx.wait(a->loadInitialData());
  EXPECT_EQ(a->items()[0].dataUri(), QStringLiteral("data:application/pdf;base64,YWJj"));
  EXPECT_FALSE(a->items()[1].dataUri());
  // The missing set holds the server reference "srv", not the item's local reference "loc2".
  EXPECT_EQ(a->missing(), QSet<QString>{"srv"});
  EXPECT_EQ(a->chipLook(a->items()[1], false).state, ChipState::missing);
  EXPECT_TRUE(fx.reported.isEmpty());  // loading is no change of the owner's list

  // A media-table change re-checks: still missing, then downloaded.
  a->setMediaRows({{"loc", "", "磁盘已满"}});
  testutil::drainEvents();
  EXPECT_EQ(a->chipLook(a->items()[1], false).state, ChipState::missing);
  EXPECT_EQ(a->chipLook(a->items()[0], false).text, "上传失败：磁盘已满");
  // The file has to be there before the rows change, because that change is what starts the
  // re-check.
  fx.files.insert("srv", "xyz");
  a->setMediaRows({{"loc", "", "磁盘已满"}, {"loc2", "srv", ""}});
  ASSERT_TRUE(testutil::waitUntil([&] { return a->missing().isEmpty(); }));
  EXPECT_EQ(a->chipLook(a->items()[1], false).state, ChipState::synced);
  // The row {"loc2", "srv", ""} is found here by its server reference.
  EXPECT_EQ(a->mediaStatusOf("srv")->serverRef, QStringLiteral("srv"));
  EXPECT_FALSE(a->mediaStatusOf("unknown"));
}

TEST(AttachmentSection, ChipsMenuAndRemoval) {
  app::widgets::loadIconFont();
  Fixture fx;
  QWidget page;
  page.resize(600, 400);
  AnchoredPopupStore store;
  fx.view.setParent(&page);
  // Only the second item has a server reference, so it shows as synced and the first as waiting.
  // loadInitialData() is not called, so the lack of files marks neither as missing.
  EditorAttachments* a = fx.make({AttachmentItem("l1", "一份很长很长很长很长很长很长的会议纪要文件名称.pdf", "application/pdf", 1536, 0),
                                   AttachmentItem("l2", "b.zip", "application/zip", 1023, 1, QStringLiteral("s2"))});
  auto* section = new AttachmentSection(a, &store, &page);
  section->setGeometry(0, 300, 600, 100);
  auto* layer = new AnchoredPopupLayer(&store, &page);
  page.show();
  testutil::drainEvents();
  ASSERT_EQ(section->chips().size(), 2);
  EXPECT_EQ(section->chips()[0]->toolTip(), "等待同步中…");
  EXPECT_EQ(section->chips()[1]->toolTip(), "已同步");
  // The parts add up to 294, an upper bound that a chip showing the full name would break.
  EXPECT_LE(section->chips()[0]->width(), 6 + 10 + 16 + 6 + 180 + 6 + 60 + 10);  // the name is cut at 180

  // A right-click opens the menu 8 right of the pointer.
  AttachmentChip* chip = section->chips()[1];
  QTest::mouseClick(chip, Qt::RightButton, {}, QPoint(20, 10));
  testutil::drainEvents();
  ASSERT_EQ(store.entries().size(), 1);
  EXPECT_EQ(store.entries()[0].anchorOffset.x(), chip->mapTo(&page, QPoint(20, 10)).x() + 8);
  // The first menu is closed so that the single entry expected below can only be the second one.
  section->closeMenu();
  // At the window's right edge the menu's right edge is 8 from it.
  section->openMenu(QPoint(595, 350), chip->item());
  testutil::drainEvents();
  ASSERT_EQ(store.entries().size(), 1);
  const AnchoredPopupData& entry = store.entries()[0];
  EXPECT_EQ(entry.tag, QStringLiteral("contextMenu"));
  // The layer builds the menu after the store has it.
  QWidget* popup = nullptr;
  ASSERT_TRUE(testutil::waitUntil([&] { return (popup = layer->popupWidget(entry.popupKey)) != nullptr; }));
  // Opening 8 right of the pointer would start at 603, outside the 600 wide page, so the menu
  // moves left to 600 - 8 - 160 = 432.
  EXPECT_EQ(popup->geometry().left(), 600 - 8 - 160);  // the 160 wide content ends 8 from the edge
  QAbstractButton* remove = nullptr;
  for (QAbstractButton* b : popup->findChildren<QAbstractButton*>())
    if (b->text() == "删除") remove = b;
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(testutil::saveScreenshot("editor_attachments_menu", page).isEmpty());
  QTest::mouseClick(remove, Qt::LeftButton);
  testutil::drainEvents();
  EXPECT_TRUE(store.entries().isEmpty());
  ASSERT_EQ(fx.reported.size(), 1);
  ASSERT_EQ(fx.reported[0].size(), 1);
  // "l2" is the one removed: the menu acts on the item passed to openMenu, not on what lies under
  // the pointer at (595, 350).
  EXPECT_EQ(fx.reported[0][0].localRef(), "l1");
  EXPECT_EQ(section->chips().size(), 1);
  // The page is declared after the fixture and so is destroyed first. It would delete view as its
  // child, although view is a member of the fixture, so view must be detached before that.
  fx.view.setParent(nullptr);
}

TEST(AttachmentSectionScreenshot, EveryStateLightAndDark) {
  app::widgets::loadIconFont();
  for (Brightness brightness : {Brightness::light, Brightness::dark}) {
    Fixture fx;
    QWidget page;
    setThemeBrightness(&page, brightness);
    page.resize(560, 130);
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    // The brightness is set on the page before its theme colours are read, so the background fits
    // the chips drawn on it.
    pal.setColor(QPalette::Window, themeOf(&page).pageBackground);
    page.setPalette(pal);
    EditorAttachments* a =
        fx.make({AttachmentItem("w", "等待上传.docx", "application/msword", 52000, 0),
                 AttachmentItem("s", "已同步的报告.pdf", "application/pdf", 1536000, 1, QStringLiteral("srv-s")),
                 AttachmentItem("f", "upload-failed-archive.zip", "application/zip", 900, 2),
                 AttachmentItem("m", "本机缺少的文件.xlsx", "application/vnd.ms-excel", 3000, 3, QStringLiteral("srv-m"))});
    // "f" has no bytes here either, yet it is expected as uploadFailed because of the reason in
    // its media row.
    fx.files.insert("srv-s", "pdf");
    fx.view.setParent(&page);
    a->setMediaRows({{"f", "", "网络错误"}});
    fx.wait(a->loadInitialData());  // srv-m has no file here: missing
    auto* section = new AttachmentSection(a, nullptr, &page);
    // The height is asked for the same 560 width that the section gets, so chips that wrap onto
    // further lines still fit.
    section->setGeometry(0, 10, 560, section->heightForWidth(560));
    page.show();
    testutil::drainEvents();
    // Chips stand in the order of the items, so index 3 is "m". The waiting chip at index 0 is
    // seen only in the screenshot.
    EXPECT_EQ(section->chips()[3]->look().state, ChipState::missing);
    EXPECT_EQ(section->chips()[1]->look().state, ChipState::synced);
    EXPECT_EQ(section->chips()[2]->look().state, ChipState::uploadFailed);
    EXPECT_FALSE(testutil::saveScreenshot(brightness == Brightness::dark ? "editor_attachments_dark"
                                                                         : "editor_attachments_light",
                                          page)
                     .isEmpty());
    // As in the test above, view must leave the page before the page is destroyed at the end of
    // each round.
    fx.view.setParent(nullptr);
  }
}
