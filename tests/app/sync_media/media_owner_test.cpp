// Media rows follow their owner: a detail saved for a task or document that a pull has
// deleted meanwhile is not written, and neither are its media rows, so none of its
// files is uploaded.

#include "media_test_env.h"

#include "app/core/media/attachment_writes.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/docs/data/document_dao.h"
#include "common/futures.h"

namespace synctest {
namespace {

using app::media::AttachmentItem;

// Runs one save against both kinds of owner, live and deleted. The live cases show that this path
// does write and upload, so the zeros expected for a deleted owner cannot come from a save that
// never works.
TEST_F(MediaTest, ADetailSavedForAnOwnerDeletedByAPullRecordsAndUploadsNothing) {
  struct Case {
    const char* name;
    const char* entityType;
    bool deletedElsewhere;
  };
  const Case cases[] = {
      {"live task", "task", false},
      {"task deleted by a pull", "task", true},
      {"live document", "document", false},
      {"document deleted by a pull", "document", true},
  };
  auto m = media();
  auto other = makeDevice(QStringLiteral("b"));
  auto alarm = std::make_shared<app::alarm::AlarmDao>(dev->db, app::alarm::AlarmDaoServices{&clock});
  auto docs = std::make_shared<app::docs::DocumentDao>(dev->db, app::docs::DocumentDaoServices{&clock});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isTask = QLatin1String(c.entityType) == QLatin1String("task");
    const QString table = isTask ? QStringLiteral("tasks") : QStringLiteral("documents");
    const QString id = QStringLiteral("owner-%1").arg(++n);
    if (isTask) {
      addTask(*dev, id, QStringLiteral("sys_default"), std::nullopt, kT0 + n);
    } else {
      // sync_state 1 marks the row as waiting for the push; the other device can delete the owner
      // only after the sync below has sent it.
      dev->exec(QStringLiteral("INSERT INTO documents (id, title, category_id, created_at, updated_at, sync_state) "
                               "VALUES (?, 'd', 'doc_sys_default', ?, ?, 1)"),
                {id, kT0 + n, kT0 + n});
    }
    dev->sync();
    if (c.deletedElsewhere) {
      other->sync();
      // The deletion must be stamped later than the syncs before it, so the clock moves on 60
      // seconds; the columns hold seconds, hence the division.
      clock.advanceMs(60'000);
      const int64_t at = clock.nowMs() / 1000;
      // One changed row proves that the other device had pulled the owner. With none, the case
      // would go on to test a live owner.
      ASSERT_EQ(other->exec(QStringLiteral("UPDATE %1 SET deleted_at = ?, updated_at = ?, sync_state = 1 WHERE id = ?")
                                .arg(table),
                            {at, at, id}),
                1);
      // The order matters: the other device pushes the deletion, then this one pulls it.
      other->sync();
      dev->sync();
      ASSERT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM %1 WHERE id = ? AND deleted_at IS NOT NULL").arg(table),
                           {id}),
                1)
          << "the pull brought the deletion";
    }

    // The editor's save: the text with a picture and an attachment.
    const QString imgRef = m->saveImage(pngBytes(3000, char('a' + n)));
    const QByteArray file(2000, char('k' + n));
    const QString attRef = m->saveAttachment(file);
    const QList<AttachmentItem> items{
        AttachmentItem(attRef, QStringLiteral("notes.pdf"), QStringLiteral("application/pdf"), file.size(), 0)};
    const QString text = MediaDevice::detailWithImages({imgRef});
    const QString itemsJson = AttachmentItem::listToJson(items);
    const QString type = QString::fromLatin1(c.entityType);
    // Adapts the service to the callback the save expects: it adds the owner's type, which the
    // callback's arguments do not carry, and answers true once the service has finished, meaning
    // that it took the write.
    app::media::RegisterOwnerMedia registerMedia = [&m, type](const QString& owner, const QStringList& refs,
                                                              const QList<AttachmentItem>& list,
                                                              std::function<void(Executor&)> write) {
      return m->service->registerTaskMedia(owner, refs, list, type, std::move(write))
             | vorlenta::futures::then([] { return true; });
    };
    // The two DAOs take the text and the attachment list in opposite order. Both are strings, so a
    // swap would still compile.
    std::function<void(Executor&)> ownerWrite =
        isTask ? alarm->detailWrite(id, text, itemsJson) : docs->detailWrite(id, itemsJson, text);
    await(app::media::writeWithMediaRows(registerMedia, id, text, items, ownerWrite, [] {
      ADD_FAILURE() << "the media service takes the write";
      return QtFuture::makeReadyFuture();
    }));

    // Two for a live owner: the picture and the attachment each have one row and start one upload.
    const int64_t expected = c.deletedElsewhere ? 0 : 2;
    const QString details = isTask ? QStringLiteral("SELECT count(*) FROM task_details WHERE task_id = ?")
                                   : QStringLiteral("SELECT count(*) FROM document_details WHERE doc_id = ?");
    EXPECT_EQ(dev->count(details, {id}), c.deletedElsewhere ? 0 : 1);
    EXPECT_EQ(dev->count(QStringLiteral("SELECT count(*) FROM media_refs WHERE task_id = ?"), {id}), expected);
    // Forgets the requests of the earlier cases and syncs, so that the count below covers this
    // save alone.
    server.clearJournal();
    await(m->service->mediaSync());
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init")), expected);
  }
}

}  // namespace
}  // namespace synctest
