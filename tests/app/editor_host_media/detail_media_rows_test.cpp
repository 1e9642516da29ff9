// The reminder detail's attachment chips follow the media reference rows of the task's
// database while the detail is open: a row written or changed turns its chip (waiting →
// upload failed → synced; a file still missing → synced once sync brought it), and the
// watch ends with the editor.

#include <gtest/gtest.h>

#include <QSet>

#include "app/alarm_editing/editing_fixture.h"
#include "app/core/database/tables.h"
#include "app/modules/alarm/editing/task_editor.h"
#include "app/widgets/editor/attachments/attachment_section.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "support/screenshot.h"

namespace {

using namespace alarm_test;
using app::alarm::editing::TaskEditor;
using app::alarm::editing::TaskEditorRequest;
using app::media::AttachmentItem;
using app::widgets::editor::ChipState;
using app::widgets::editor::EditorFrame;
using app::widgets::editor::MediaStatusRow;

class DetailMediaRowsTest : public EditingFixture {
 protected:
  // Writes one media row of the task (every column; absent texts as NULL).
  void writeRow(const QString& taskId, const QString& localRef, const std::optional<QString>& serverRef,
                const std::optional<QString>& failReason) {
    app::db::MediaRef row;
    row.localRef = localRef;
    row.serverRef = serverRef;
    row.kind = QStringLiteral("attachment");
    row.taskId = taskId;
    row.entityType = QStringLiteral("task");
    row.size = 3;
    row.createdAt = 1;
    row.failReason = failReason;
    db->runSync([row](app::db::Executor& x) { x.upsertRow(row); });
  }
};

// The state and tooltip of each chip, by attachment name.
QHash<QString, std::pair<ChipState, QString>> chipStates(EditorFrame* frame) {
  QHash<QString, std::pair<ChipState, QString>> out;
  for (const auto* chip : frame->attachmentSection()->chips())
    out.insert(chip->item().name(), {chip->look().state, chip->look().text});
  return out;
}

TEST_F(DetailMediaRowsTest, ChipsFollowTheMediaRowsUntilTheEditorCloses) {
  const auto task = addTask(QStringLiteral("附件"));
  // "本地.txt" is on this device and not uploaded yet; "云端.pdf" was uploaded from
  // another device and its file has not been downloaded here.
  const AttachmentItem local(QStringLiteral("loc1"), QStringLiteral("本地.txt"), QStringLiteral("text/plain"), 3, 0,
                             std::nullopt, std::nullopt);
  const AttachmentItem remote(QStringLiteral("rem1"), QStringLiteral("云端.pdf"), QStringLiteral("application/pdf"), 3,
                              1, QStringLiteral("srvRem"), std::nullopt);
  await(dao->saveDetail(task.id, QStringLiteral(R"([{"insert":"正文\n"}])"),
                        AttachmentItem::listToJson({local, remote})));

  QSet<QString> onDevice{QStringLiteral("loc1")};
  int deliveries = 0;
  QWidget root;
  root.resize(1000, 700);
  app::widgets::AnchoredPopupStore popups;
  new app::widgets::AnchoredPopupLayer(&popups, &root);
  TaskEditor::Services s;
  s.dao = dao;
  s.attachmentServices.readBytes = [&](const QString& ref) {
    return QtFuture::makeReadyFuture(onDevice.contains(ref) ? std::optional<QByteArray>("abc") : std::nullopt);
  };
  const TaskEditor::Services::MediaRowsWatch watch = TaskEditor::Services::mediaRowsOf(db);
  ASSERT_TRUE(watch);
  s.watchMediaRows = [&](QObject* context, TaskEditor::Services::MediaRowsHandler onRows) {
    return watch(context, [&deliveries, onRows](const QList<MediaStatusRow>& rows) {
      ++deliveries;
      onRows(rows);
    });
  };
  TaskEditorRequest request;
  request.task = task;
  auto* editor = new TaskEditor(s, request, /*compact=*/false, &root);
  editor->resize(root.size());
  root.show();
  ASSERT_TRUE(testutil::waitUntil([&] { return editor->detailFrame() != nullptr; }));
  EditorFrame* frame = editor->detailFrame();
  ASSERT_TRUE(
      testutil::waitUntil([&] { return deliveries >= 1 && frame->attachments()->missing().size() == 1; }, 10000));
  testutil::drainEvents();

  using State = std::pair<ChipState, QString>;
  const State waiting{ChipState::waiting, QStringLiteral("等待同步中…")};
  const State missing{ChipState::missing, QStringLiteral("附件尚未同步到本机，等待同步下载")};
  const State synced{ChipState::synced, QStringLiteral("已同步")};
  struct Step {
    const char* name;
    std::function<void()> change;
    State local, remote;
  };
  const QString id = task.id;
  const Step steps[] = {
      {"no rows yet", [] {}, waiting, missing},
      {"the upload failed", [&] { writeRow(id, QStringLiteral("loc1"), std::nullopt, QStringLiteral("网络错误")); },
       State{ChipState::uploadFailed, QStringLiteral("上传失败：网络错误")}, missing},
      {"sync downloaded the remote file",
       [&] {
         onDevice.insert(QStringLiteral("srvRem"));
         writeRow(id, QStringLiteral("rem1"), QStringLiteral("srvRem"), std::nullopt);
       },
       State{ChipState::uploadFailed, QStringLiteral("上传失败：网络错误")}, synced},
      {"the retry uploaded the local file",
       [&] { writeRow(id, QStringLiteral("loc1"), QStringLiteral("srvLoc"), std::nullopt); }, synced, synced},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const auto expected =
        QHash<QString, State>{{QStringLiteral("本地.txt"), step.local}, {QStringLiteral("云端.pdf"), step.remote}};
    EXPECT_TRUE(testutil::waitUntil([&] { return chipStates(frame) == expected; }))
        << "本地 " << int(chipStates(frame).value(QStringLiteral("本地.txt")).first) << ", 云端 "
        << int(chipStates(frame).value(QStringLiteral("云端.pdf")).first);
    if (std::string(step.name) == "sync downloaded the remote file") {
      testutil::saveScreenshot(QStringLiteral("task_editor_chips_from_media_rows"), root);
    }
  }
  // The images' badges read the same rows, by local or by server reference.
  const auto byServer = frame->attachments()->mediaStatusOf(QStringLiteral("srvLoc"));
  ASSERT_TRUE(byServer.has_value());
  EXPECT_EQ(byServer->serverRef, std::optional<QString>(QStringLiteral("srvLoc")));

  // Closed: rows written afterwards reach nobody.
  delete editor;
  testutil::drainEvents();
  const int before = deliveries;
  writeRow(id, QStringLiteral("other"), std::nullopt, QStringLiteral("x"));
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_EQ(deliveries, before);
}

}  // namespace
