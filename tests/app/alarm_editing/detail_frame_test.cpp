// The detail editor inside its frame: the toolbar and the attachment band are there, and
// an attachment added through the frame's list becomes part of the detail save.

#include "editing_fixture.h"
#include "app/core/media/media_holds.h"
#include "app/core/quota/attachment_types.h"
#include "app/core/richdoc/delta_image.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/widgets/editor/attachments/attachment_section.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/editor_toolbar.h"
#include "app/widgets/editor/media/image_paste.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "support/memory_prefs.h"
#include "support/screenshot.h"
#include "support/toolbar_sweep.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace alarm_test;
using namespace app::alarm;
using namespace app::alarm::editing;
using app::media::AttachmentItem;
using app::widgets::editor::EditorFrame;

namespace {

struct Page {
  Page() {
    root.resize(1200, 800);
    layer = new app::widgets::AnchoredPopupLayer(&store, &root);
  }
  QWidget root;
  app::widgets::AnchoredPopupStore store;
  app::widgets::AnchoredPopupLayer* layer = nullptr;
};

// Pictures in memory: each saved one gets "pic<n>"; its holds are the test's.
class MemoryImages : public app::richdoc::DeltaImageStore {
 public:
  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) override {
    return QtFuture::makeReadyFuture(uris.contains(ref) ? std::optional<QString>(uris.value(ref)) : std::nullopt);
  }
  QFuture<QString> saveBase64(const QString& dataUri, qint64) override {
    const QString ref = QStringLiteral("pic%1").arg(uris.size() + 1);
    uris.insert(ref, dataUri);
    return QtFuture::makeReadyFuture(ref);
  }
  std::shared_ptr<app::media::MediaHolds> holds() const override { return mediaHolds; }
  QHash<QString, QString> uris;
  std::shared_ptr<app::media::MediaHolds> mediaHolds = app::media::MediaHolds::create();
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  return path;
}

}  // namespace

class DetailFrameTest : public EditingFixture {};

// Both views: the detail sits in a frame with the toolbar (its popups on the page's list)
// and the attachment band, shown with the stored attachments and hidden without; a file
// added through the frame shows a chip and is saved with the detail, its file written.
TEST_F(DetailFrameTest, FrameToolbarBandAndAttachmentSave) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pdf = writeFile(dir, QStringLiteral("说明.pdf"), "PDF-1");
  testutil::MemoryPrefs prefs;  // empty: the attachment types are the built-in table
  const app::quota::AttachmentTypesController types(prefs);
  struct Case {
    const char* name;
    bool compact;
    bool storedAttachment;
  };
  for (const Case& c : {Case{"full, no attachments", false, false}, Case{"full, one stored", false, true},
                        Case{"compact, one stored", true, true}}) {
    SCOPED_TRACE(c.name);
    const auto stored = addTask(c.name);
    const AttachmentItem old(QStringLiteral("old"), QStringLiteral("旧.txt"), QStringLiteral("text/plain"), 3, 0,
                             QStringLiteral("srvOld"), std::nullopt);
    if (c.storedAttachment) {
      await(dao->saveDetail(stored.id, QStringLiteral(R"([{"insert":"正文\n"}])"), AttachmentItem::listToJson({old})));
    }
    QList<std::pair<QString, QByteArray>> written;
    Page page;
    TaskEditor::Services s;
    s.dao = dao;
    s.editors.attachmentTypes = &types;  // the engine's types reach the detail's attachments
    s.saveAttachment = [&](const QString& ref, const QByteArray& bytes) {
      written.append({ref, bytes});
      return QtFuture::makeReadyFuture(true);
    };
    // The stored file is not on this device: its chip must come up as missing.
    QStringList readRefs;
    s.attachmentServices.readBytes = [&](const QString& ref) {
      readRefs.append(ref);
      return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    };
    TaskEditorRequest request;
    request.task = stored;
    auto* editor = new TaskEditor(s, request, c.compact, &page.root);
    editor->resize(page.root.size());
    page.root.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return editor->detailFrame() != nullptr && editor->session()->detailLoaded(); }));
    EditorFrame* frame = editor->detailFrame();
    ASSERT_NE(frame->toolbar(), nullptr);
    EXPECT_SOON(frame->toolbar()->isVisible());
    EXPECT_NE(frame->findBar(), nullptr);
    ASSERT_NE(frame->attachmentSection(), nullptr);
    EXPECT_SOON_EQ(frame->attachments()->items().size(), c.storedAttachment ? 1 : 0);
    EXPECT_SOON_EQ(frame->attachmentSection()->isVisible(), c.storedAttachment);
    EXPECT_SOON_EQ(readRefs.isEmpty(), !c.storedAttachment) << "the stored files are read through the editor's services";
    EXPECT_SOON_EQ(frame->attachments()->missing().size(), c.storedAttachment ? 1 : 0);
    EXPECT_FALSE(editor->session()->detailSavePending()) << "opening saves nothing";

    frame->attachments()->addFile(pdf);
    const qsizetype expected = c.storedAttachment ? 2 : 1;
    ASSERT_TRUE(testutil::waitUntil([&] { return editor->session()->attachments().size() == expected; }));
    EXPECT_SOON(frame->attachmentSection()->isVisible());
    EXPECT_SOON_EQ(frame->attachmentSection()->chips().size(), expected);
    EXPECT_EQ(editor->session()->attachments().last().name(), QStringLiteral("说明.pdf"));
    EXPECT_EQ(editor->session()->detailSavePending(), c.compact) << "the full view saves on 保存";
    if (!c.compact) {
      if (c.storedAttachment) testutil::saveScreenshot("task_editor_detail_frame", page.root);
      editor->save();
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return !written.isEmpty(); }));
    EXPECT_EQ(written.first().second, QByteArray("PDF-1"));
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return await(dao->getAttachments(stored.id)).contains(QStringLiteral("说明.pdf")); }));
    const QList<AttachmentItem> saved = AttachmentItem::listFromJson(await(dao->getAttachments(stored.id)));
    ASSERT_EQ(saved.size(), expected);
    EXPECT_FALSE(saved.last().dataUri().has_value());
    if (c.storedAttachment) {
      EXPECT_EQ(saved.first().serverRef(), QStringLiteral("srvOld"));
    }
    delete editor;
  }
}

// The detail's toolbar in the compact pane and in the full editor, passed through every
// width at which it shows one entry more or less: it settles each time and stays idle.
TEST_F(DetailFrameTest, TheToolbarSettlesAtEveryWidthItsPaneTakes) {
  const auto stored = addTask("widths");
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    Page page;
    TaskEditor::Services s;
    s.dao = dao;
    TaskEditorRequest request;
    request.task = stored;
    auto* editor = new TaskEditor(s, request, compact, &page.root);
    editor->resize(page.root.size());
    page.root.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return editor->detailFrame() != nullptr && editor->session()->detailLoaded(); }));
    const app::widgets::editor::EditorToolbar* toolbar = editor->detailFrame()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(testutil::waitUntil([&] { return toolbar->isVisible(); }));
    EXPECT_GE(testutil::sweepToolbarBreakpoints(*editor, *toolbar, editor->height()), 15);
    delete editor;
  }
}

// A picture pasted into the full editor is held while it is open. "取消" ends the hold
// when the editor goes, with nothing stored naming the picture (so that it can go);
// "保存" ends it only once the detail naming it is stored.
TEST_F(DetailFrameTest, APastedPictureIsHeldUntilTheEditorGoesAndItsSaveIsIn) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "保存" : "取消");
    const auto stored = addTask(save ? "saved" : "cancelled");
    auto images = std::make_shared<MemoryImages>();
    QStringList released;
    std::optional<QString> detailAtRelease;
    images->mediaHolds->setReleasedHandler([&](const QStringList& refs) {
      released << refs;
      detailAtRelease = await(dao->getDetail(stored.id));
    });
    Page page;
    TaskEditor::Services s;
    s.dao = dao;
    s.imageStore = images;
    TaskEditorRequest request;
    request.task = stored;
    QPointer<TaskEditor> editor = new TaskEditor(s, request, false, &page.root);
    QObject::connect(editor, &TaskEditor::closeRequested, editor, &QObject::deleteLater);
    editor->resize(page.root.size());
    page.root.show();
    // The detail is read on a worker: what is typed or pasted before it is shown is
    // replaced by it.
    ASSERT_TRUE(testutil::waitUntil([&] {
      return editor->detailFrame() != nullptr && editor->session()->detailLoaded() &&
             !editor->detailFrame()->editor()->isLoading();
    }));
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    ASSERT_TRUE(await(editor->detailFrame()->imagePaste()->insertImageBytes(png, QStringLiteral("png"))));
    EXPECT_TRUE(images->mediaHolds->isHeld(QStringLiteral("pic1")));
    if (save) editor->save();
    else editor->cancel();
    ASSERT_TRUE(testutil::waitUntilDeleted([&] { return editor.isNull() && released.contains(QStringLiteral("pic1")); }))
        << "the hold never ended";
    if (save) {
      ASSERT_TRUE(detailAtRelease.has_value()) << "the hold ended before the detail was stored";
      EXPECT_TRUE(app::richdoc::DeltaImage::collectRefUuids(*detailAtRelease).contains(QStringLiteral("pic1")));
    } else {
      EXPECT_FALSE(detailAtRelease && detailAtRelease->contains(QStringLiteral("pic1")));
    }
    images->mediaHolds->setReleasedHandler({});
  }
}
