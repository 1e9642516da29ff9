/*
 * Gives media tests a device with real image and attachment stores and a media sync service
 * working on the device's own database, client and clock. A test saves bytes into the stores,
 * writes the owners and media rows with the SQL helpers, runs the service, then reads back rows,
 * files and log lines. The fixture creates the device, and each call for media builds fresh stores
 * and a fresh service over it, so two calls with the same folder name see the same files and rows,
 * as after a restart.
 */
#pragma once
// Media sync tests: a device of the sync tests plus its image and attachment stores
// (in the test's scope folder, optionally encrypted) and a MediaSyncService over them.

#include "sync_test_env.h"

#include "app/core/media/attachment_item.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/image_store.h"
#include "app/core/media/media_crypto.h"
#include "app/core/richdoc/delta_image.h"
#include "app/core/sync/media_sync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace synctest {

// A minimal PNG header followed by filler: the stores sniff "png" from it.
inline QByteArray pngBytes(qint64 size, char fill = 'x') {
  // The signature counts towards the size: 5000 gives 8 header bytes and 4992 of filler, while a
  // size below 8 cuts the signature short.
  QByteArray b("\x89PNG\r\n\x1a\n", 8);
  if (size > b.size()) b.append(QByteArray(size - b.size(), fill));
  return b.left(size);
}

inline QString sha256Of(const QByteArray& b) {
  return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// The stores and the service's log callbacks capture this object's address, so it must stay where
// it was built; the fixture hands it out by unique_ptr.
struct MediaDevice {
  MediaDevice(Device& device, const QString& scope, bool withKey)
      : dev(device),
        scopeDir(scope),
        images(crypto, [this] { return scopeDir; }),
        attachments(crypto, [this] { return scopeDir; }) {
    // The key is fixed, so a second keyed instance over the same folder can read what the first
    // one encrypted.
    if (withKey) crypto.setKey(QByteArray(32, '\x5a'));
    makeService();
  }

  // Takes the client as a raw pointer at this moment. A test that replaces the device's client
  // must do so before building this object, or call this again, or the service keeps a pointer to
  // the destroyed client.
  void makeService() {
    app::sync::MediaSyncDeps d;
    d.db = dev.db;
    d.client = dev.client.get();
    d.images = &images;
    d.attachments = &attachments;
    d.clock = &dev.clock;
    d.console = [this](const QString& l) { console << l; };
    d.debugLog = [this](const QString& l) { debug << l; };
    service = std::make_shared<app::sync::MediaSyncService>(d);
  }

  QString saveImage(const QByteArray& bytes) { return await(images.saveBytes(bytes, QStringLiteral("png"), 0)); }
  QString saveAttachment(const QByteArray& bytes) {
    const QString ref = app::media::newMediaRef();
    EXPECT_TRUE(await(attachments.saveAsRef(ref, bytes)));
    return ref;
  }
  std::optional<QByteArray> image(const QString& ref) { return await(images.readBytes(ref)); }
  std::optional<QByteArray> attachment(const QString& ref) { return await(attachments.readBytes(ref)); }

  // A live task with a detail showing `imageRefs` and listing `items`.
  void addTaskWithDetail(const QString& id, const QStringList& imageRefs,
                         const QList<app::media::AttachmentItem>& items = {}) {
    // Every task made here shares the category c1, so later calls must not fail on the existing
    // row.
    dev.exec(QStringLiteral("INSERT OR IGNORE INTO categories (id, name, is_system, sort, created_at, updated_at, "
                            "sync_state) VALUES ('c1', 'c', 0, 1, 1, 1, 0)"));
    // sync_state starts at 0, which lets a test see that a content rewrite turned the task pending
    // (1).
    dev.exec(QStringLiteral("INSERT INTO tasks (id, title, category_id, created_at, updated_at, sync_state) "
                            "VALUES (?, 't', 'c1', 1, 1, 0)"),
             {id});
    setDetail(id, imageRefs, items);
  }
  // Replaces the whole detail row, so leaving out the items empties the attachment list. The media
  // rows stay as they are; registering them is a separate step.
  void setDetail(const QString& id, const QStringList& imageRefs, const QList<app::media::AttachmentItem>& items = {}) {
    dev.exec(QStringLiteral("INSERT OR REPLACE INTO task_details (task_id, detail, attachments, updated_at) "
                            "VALUES (?, ?, ?, 1)"),
             {id, detailWithImages(imageRefs), app::media::AttachmentItem::listToJson(items)});
  }
  // Each picture's op ends in a comma, which the closing newline op makes valid: one ref "r1"
  // gives [{"insert":{"vorlenta_image":"r1"}},{"insert":"\n"}], no refs just the newline op.
  static QString detailWithImages(const QStringList& refs) {
    QString ops;
    for (const QString& r : refs) ops += QStringLiteral("{\"insert\":{\"vorlenta_image\":\"%1\"}},").arg(r);
    return QStringLiteral("[") + ops + QStringLiteral("{\"insert\":\"\\n\"}]");
  }
  QString detail(const QString& taskId) {
    return dev.value<QString>(QStringLiteral("SELECT detail FROM task_details WHERE task_id = ?"), {taskId}).value_or(QString());
  }
  QString attachmentsOf(const QString& taskId) {
    return dev.value<QString>(QStringLiteral("SELECT attachments FROM task_details WHERE task_id = ?"), {taskId})
        .value_or(QString());
  }
  // Without a server reference the row waits for upload; with one it counts as already sent. The
  // owner's id goes into task_id for documents too. No file is checked or created.
  void addRow(const QString& local, const std::optional<QString>& server, const QString& kind, const QString& owner,
              const QString& type = QStringLiteral("task"), const std::optional<QString>& fileName = std::nullopt) {
    dev.exec(QStringLiteral("INSERT INTO media_refs (local_ref, server_ref, kind, task_id, entity_type, file_name, "
                            "size, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, 1)"),
             {local, server, kind, owner, type, fileName});
  }
  std::optional<QString> serverRefOf(const QString& local) {
    return dev.value<QString>(QStringLiteral("SELECT server_ref FROM media_refs WHERE local_ref = ?"), {local});
  }
  // Set when an upload was given up for good; empty while the row is still waiting, also after a
  // passing failure such as a 503.
  std::optional<QString> failReasonOf(const QString& local) {
    return dev.value<QString>(QStringLiteral("SELECT fail_reason FROM media_refs WHERE local_ref = ?"), {local});
  }

  // Held by reference: the device must outlive this object.
  Device& dev;
  QString scopeDir;
  // Must stay declared before the two stores, which are constructed from it.
  app::media::MediaCrypto crypto;
  app::media::ImageStore images;
  app::media::AttachmentStore attachments;
  std::shared_ptr<app::sync::MediaSyncService> service;
  QStringList console;
  QStringList debug;
};

class MediaTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    // The types the server accepts; a file with another ending, such as tool.exe, is refused.
    server.setAttachmentTypes(Json::array({Json{{"ext", "png"}}, Json{{"ext", "jpg"}}, Json{{"ext", "pdf"}},
                                           Json{{"ext", "bin"}}}));
    dev = makeDevice(QStringLiteral("a"));
  }
  std::unique_ptr<MediaDevice> media(bool withKey = false, const QString& name = QStringLiteral("scope-a")) {
    return std::make_unique<MediaDevice>(*dev, dir.filePath(name), withKey);
  }
  std::unique_ptr<Device> dev;
};

}  // namespace synctest
