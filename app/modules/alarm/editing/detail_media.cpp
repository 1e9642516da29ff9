/*
 * Saves a task's rich-text detail as one chain of futures: fetch the server references, bring the
 * text into its stored form, write the attachment files, then write the row with its media rows
 * and report the result. Each step starts after the one before it has succeeded, except that
 * failures of single file writes are swallowed. The lambdas carry copies of the caller's
 * arguments, so apart from the object behind `ctx` these need not outlive the call.
 */
#include "app/modules/alarm/editing/detail_media.h"

#include "app/modules/alarm/data/alarm_dao.h"

#include <QObject>
#include <QPointer>
#include "common/futures.h"

namespace app::alarm::editing {
namespace {

// Writes the files one after another; a failure of one is ignored.
QFuture<void> writeFiles(std::function<QFuture<bool>(const QString&, const QByteArray&)> save, QObject* ctx,
                         QList<media::AttachmentWrite> writes) {
  // The list shrinks by one per call; an empty list or a missing saver ends the recursion with a
  // finished future.
  if (!save || writes.isEmpty()) return QtFuture::makeReadyFuture();
  const media::AttachmentWrite first = writes.takeFirst();
  QFuture<bool> done;
  // A saver may throw before it returns a future; that file is skipped like one whose future
  // fails.
  try {
    done = save(first.ref, first.bytes);
  } catch (...) {
    return writeFiles(std::move(save), ctx, std::move(writes));
  }
  // The result is dropped, so false counts as done. The failure is caught before the next step,
  // which would otherwise be skipped together with the remaining files.
  return done | vorlenta::futures::then(ctx, [](bool) {})
      | vorlenta::futures::onFailed(ctx, [] {})
      | vorlenta::futures::then(ctx, [save, ctx, writes] { return writeFiles(save, ctx, writes); })
      | vorlenta::futures::unwrap();
}

}  // namespace

QFuture<void> writeDetail(std::shared_ptr<AlarmDao> dao, const DetailMedia& media, QObject* ctx, const QString& taskId,
                          const QString& editorText, const QList<media::AttachmentItem>& attachments) {
  QFuture<QMap<QString, QString>> refs =
      media.serverRefs ? media.serverRefs() : QtFuture::makeReadyFuture(QMap<QString, QString>());
  return refs
      | vorlenta::futures::then(ctx,
            [dao, media, ctx, taskId, editorText, attachments](const QMap<QString, QString>& serverRefs) {
              QFuture<QString> stored =
                  media.imageStore
                      ? richdoc::DeltaImage::encodeForStorage(editorText, serverRefs, media.imageByteLimit,
                                                              media.imageStore)
                      : QtFuture::makeReadyFuture(editorText);
              // The files and the JSON are both made from these mapped items, so the two agree on
              // the references.
              const QList<media::AttachmentItem> items = media::withServerRefs(attachments, serverRefs);
              return stored
                  | vorlenta::futures::then(ctx,
                        [dao, media, ctx, taskId, items](const QString& storedText) {
                          // The detail and its media rows go in one transaction: a write
                          // cut off leaves neither.
                          return writeFiles(media.saveAttachment, ctx, media::attachmentWrites(items))
                              | vorlenta::futures::then(ctx,
                                    [dao, media, taskId, storedText, items]() -> QFuture<void> {
                                      const QString attachmentsJson = media::AttachmentItem::listToJson(items);
                                      return media::writeWithMediaRows(
                                          media.registerTaskMedia, taskId, storedText, items,
                                          dao->detailWrite(taskId, storedText, attachmentsJson),
                                          [dao, taskId, storedText, attachmentsJson] {
                                            return dao->saveDetail(taskId, storedText, attachmentsJson);
                                          });
                                    })
                              | vorlenta::futures::unwrap()
                              | vorlenta::futures::then(ctx, [media, storedText, items] {
                                  if (media.written) media.written(storedText, media::AttachmentItem::listToJson(items));
                                });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

}  // namespace app::alarm::editing
