// Writing a detail's media: server references for attachments, the attachment files
// still held as data URIs, the detail row and the registration of the task's media.

#include "editing_fixture.h"
#include "app/modules/alarm/editing/detail_media.h"
#include "app/modules/alarm/editing/task_editor_session.h"

#include <gtest/gtest.h>

using namespace alarm_test;
using namespace app::alarm;
using namespace app::alarm::editing;
using app::media::AttachmentItem;

namespace {

// Builds a PDF attachment whose name comes from its local reference, so "l1" is called "l1.pdf". A
// server reference or data URI left out means that the attachment has none.
AttachmentItem item(const QString& local, std::optional<QString> server = std::nullopt,
                    std::optional<QString> dataUri = std::nullopt) {
  return AttachmentItem(local, local + QStringLiteral(".pdf"), QStringLiteral("application/pdf"), 3, 0, server,
                        dataUri);
}

}  // namespace

TEST(DetailMedia, ServerRefsAndAttachmentWrites) {
  // l4 maps to an empty reference and l3 is not in the map; both must come out without a server
  // reference.
  const QMap<QString, QString> map{{"l1", "s1"}, {"l2", "s2"}, {"l4", ""}};
  // An unset wantServer means that no server reference may be there, an unset wantWrite that no
  // file may be written.
  struct Case {
    const char* name;
    AttachmentItem in;
    std::optional<QString> wantServer;
    std::optional<app::media::AttachmentWrite> wantWrite;
  };
  const QString abc = QStringLiteral("data:application/pdf;base64,") + QByteArray("abc").toBase64();
  // With the data URI, l1 first takes s1 from the map and its bytes "abc" are then written under
  // s1. l3 has no entry, so the same bytes go under l3 itself. A reference the attachment already
  // has wins over the map: l2 keeps "own", not s2.
  const Case cases[] = {
      {"mapped", item("l1"), QString("s1"), std::nullopt},
      {"own server reference kept", item("l2", QString("own")), QString("own"), std::nullopt},
      {"unknown to the server", item("l3"), std::nullopt, std::nullopt},
      {"empty server reference counts as none", item("l4"), std::nullopt, std::nullopt},
      {"data URI written under the mapped reference", item("l1", std::nullopt, abc), QString("s1"),
       app::media::AttachmentWrite{"s1", "abc"}},
      {"data URI written under the local reference", item("l3", std::nullopt, abc), std::nullopt,
       app::media::AttachmentWrite{"l3", "abc"}},
      {"data URI without a comma is not written", item("l3", std::nullopt, QString("data:broken")), std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The references come first, because attachmentWrites takes the name of each file from the
    // list this returns.
    const auto out = app::media::withServerRefs({c.in}, map);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].serverRef(), c.wantServer);
    EXPECT_EQ(out[0].localRef(), c.in.localRef());
    // The data URI has to survive this step: the bytes to write are still read from it.
    EXPECT_EQ(out[0].dataUri(), c.in.dataUri());
    const auto writes = app::media::attachmentWrites(out);
    if (c.wantWrite) {
      ASSERT_EQ(writes.size(), 1);
      EXPECT_EQ(writes[0], *c.wantWrite);
    } else {
      EXPECT_TRUE(writes.isEmpty());
    }
  }
}

// Saves may outlast the session that started them; the base fixture waits at teardown until
// nothing else holds the DAO.
class DetailMediaSaveTest : public EditingFixture {};

// A compact detail save with a new attachment: its file is written under the server's
// reference, the stored list carries that reference and no data URI, and the task's
// media are registered with the saved list. A file that cannot be written stops nothing.
TEST_F(DetailMediaSaveTest, CompactSaveWritesFilesAndRegisters) {
  const auto stored = addTask("附件");
  for (const bool writeFails : {false, true}) {
    SCOPED_TRACE(writeFails ? "file write fails" : "file written");
    QList<app::media::AttachmentWrite> written;
    QString registeredTask;
    QStringList registeredImages;
    QList<AttachmentItem> registeredItems;
    TaskEditorSession::Options options;
    // Only new1 is known here; the attachment "old" brings its own reference.
    options.serverRefs = [] { return QtFuture::makeReadyFuture(QMap<QString, QString>{{"new1", "srv1"}}); };
    options.saveAttachment = [&](const QString& ref, const QByteArray& bytes) {
      written << app::media::AttachmentWrite{ref, bytes};
      // A false result reports a failed write. The expectations below are the same for both
      // passes, which shows that the failure does not stop the save.
      return QtFuture::makeReadyFuture(!writeFails);
    };
    // Stands in for the media service: it notes what it is given and must run writeDetail itself,
    // as the detail row is written by that call.
    options.registerTaskMedia = [&](const QString& id, const QStringList& images, const QList<AttachmentItem>& items,
                                    std::function<void(app::db::Executor&)> writeDetail) {
      registeredTask = id;
      registeredImages = images;
      registeredItems = items;
      return dao->database()->transaction([writeDetail](app::db::Executor& x) { writeDetail(x); })
             | vorlenta::futures::then([] { return true; });
    };
    TaskEditorRequest req;
    req.task = task(stored.id);
    {
      TaskEditorSession s(dao, req, true, options);
      ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
      // The source is set before the attachments change, so that the save this change starts has a
      // text to store.
      s.setDetailSource([] { return std::optional<QString>(QStringLiteral(R"([{"insert":"见附件\n"}])")); });
      const QString uri = QStringLiteral("data:application/pdf;base64,") + QByteArray("PDF!").toBase64();
      s.setAttachments({item("old", QString("srvOld")), item("new1", std::nullopt, uri)});
      // In the compact view a changed attachment list is enough to make a save pending; nothing
      // calls save here.
      EXPECT_TRUE(s.detailSavePending());
      ASSERT_TRUE(testutil::waitUntil([&] { return !registeredTask.isEmpty(); }));
    }
    // The whole list is compared, so "old", which has no data URI, must not have caused a write.
    EXPECT_EQ(written, (QList<app::media::AttachmentWrite>{{"srv1", "PDF!"}}));
    const QList<AttachmentItem> saved = AttachmentItem::listFromJson(await(dao->getAttachments(stored.id)));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].serverRef(), QString("srvOld"));
    EXPECT_EQ(saved[1].serverRef(), QString("srv1"));
    EXPECT_FALSE(saved[1].dataUri().has_value());
    // The raw JSON is searched as well, so that file contents cannot remain in a field the parsed
    // items do not show.
    EXPECT_FALSE(await(dao->getAttachments(stored.id)).contains("base64"));
    EXPECT_EQ(*await(dao->getDetail(stored.id)), QStringLiteral(R"([{"insert":"见附件\n"}])"));
    EXPECT_EQ(registeredTask, stored.id);
    // The detail holds only text, so there is no picture to register.
    EXPECT_TRUE(registeredImages.isEmpty());
    ASSERT_EQ(registeredItems.size(), 2);
    EXPECT_EQ(registeredItems[1].serverRef(), QString("srv1"));
  }
}

// The detail and the task's media rows are one write: when the rows' part fails (as a
// write cut off would) no detail is left without them; without a media service the
// detail is written alone.
TEST_F(DetailMediaSaveTest, TheDetailAndItsMediaRowsAreWrittenTogetherOrNotAtAll) {
  struct Case {
    const char* name;
    bool service;   // a media service takes the write
    bool rowsFail;  // its part fails inside the transaction
    bool stored;
  };
  const Case cases[] = {
      {"rows written with the detail", true, false, true},
      {"rows failing take the detail with them", true, true, false},
      {"no media service: the detail alone", false, false, true},
  };
  const QString text = QStringLiteral(R"([{"insert":"写下\n"}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a task of its own, so a detail stored by an earlier case cannot satisfy the
    // check.
    const auto stored = addTask(c.name);
    TaskEditorSession::Options options;
    // A save the session's end starts may still ask after this case: it holds copies.
    options.registerTaskMedia = [c, d = dao](const QString& id, const QStringList&, const QList<AttachmentItem>&,
                                             std::function<void(app::db::Executor&)> writeDetail) -> QFuture<bool> {
      // False means that the service did not take the write. writeDetail has not run then, and the
      // session has to store the detail on its own.
      if (!c.service) return QtFuture::makeReadyFuture(false);
      return d->database()->transaction([c, id, writeDetail](app::db::Executor& x) {
               // The detail is written before the throw, so in the failing case only the rollback
               // of the transaction can remove it again.
               writeDetail(x);
               if (c.rowsFail) throw std::runtime_error("media rows not written");
               x.execute(QStringLiteral("INSERT INTO media_refs (local_ref, kind, task_id, created_at)"
                                        " VALUES ('img-' || ?1, 'image', ?1, 1)"),
                         {id});
             })
             | vorlenta::futures::then([] { return true; });
    };
    TaskEditorRequest req;
    req.task = task(stored.id);
    TaskEditorSession s(dao, req, true, options);
    ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
    s.setDetailSource([&] { return std::optional<QString>(text); });
    // No editor is attached, so the edit is reported by hand; flush then starts the save without
    // waiting for it to come by itself.
    s.detailChanged();
    QFuture<void> flushed = s.flush();
    // Only the end of the flush is awaited, not its success, since the save fails in the second
    // case.
    ASSERT_TRUE(testutil::waitUntil([&] { return flushed.isFinished(); }));
    EXPECT_EQ(await(dao->getDetail(stored.id)), c.stored ? std::optional<QString>(text) : std::nullopt);
    const int64_t rows = dao->database()->runSync([id = stored.id](app::db::Executor& x) {
      return x.selectValue<int64_t>(QStringLiteral("SELECT count(*) FROM media_refs WHERE task_id = ?"), {id}).value_or(0);
    });
    // One row is expected only where the service took the write and did not fail: 1 for the first
    // case, 0 for the other two.
    EXPECT_EQ(rows, c.service && !c.rowsFail ? 1 : 0);
  }
}

// The attachments a task was saved with come back into a new editor.
TEST_F(DetailMediaSaveTest, AttachmentsLoadBack) {
  const auto stored = addTask("载入");
  // "b" has no server reference, so it must be recognised by its local one after the round trip
  // through JSON.
  await(dao->saveDetail(stored.id, QStringLiteral(R"([{"insert":"x\n"}])"),
                        AttachmentItem::listToJson({item("a", QString("sa")), item("b")})));
  TaskEditorRequest req;
  req.task = task(stored.id);
  // Loading needs none of the options, so the session gets its defaults.
  TaskEditorSession s(dao, req, true);
  ASSERT_TRUE(testutil::waitUntil([&] { return s.detailLoaded(); }));
  ASSERT_EQ(s.attachments().size(), 2);
  EXPECT_EQ(s.attachments()[0].serverRef(), QString("sa"));
  EXPECT_EQ(s.attachments()[1].localRef(), QString("b"));
  EXPECT_FALSE(s.detailSavePending()) << "loading changes nothing";
}
