/*
 * Owns the documents page's state and DAO provider and connects them to the application's stores.
 * The constructor passes usage and media services to the provider and rebinds the state whenever
 * the provider reports another DAO. Each createPage call builds a new page over that same state,
 * so the owner must outlive its pages. Image, attachment and sync dependencies may be absent; the
 * matching editor services are then left unset.
 */
#include "app/modules/docs/page/docs_page_owner.h"

#include "app/core/gate/pending_nav_selection.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/delta_image_store.h"
#include "app/core/media/image_store.h"
#include "app/core/sync/media_sync.h"
#include "app/modules/docs/data/doc_dao_provider.h"
#include "app/modules/docs/page/doc_page.h"
#include "app/modules/docs/state/doc_page_state.h"
#include "common/futures.h"

namespace app::docs {

namespace {

// The document media ops over the engine's stores: picture copies for document
// copies, deleting released files, and registering a copy's pictures for upload.
class StoreDocMediaOps : public DocMediaOps {
 public:
  // The stores are held by reference and pointer, not owned, and must outlive this object.
  StoreDocMediaOps(const media::ImageStore& images, const media::AttachmentStore* attachments,
                   std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync)
      : images_(images), attachments_(attachments), mediaSync_(std::move(mediaSync)) {}

  // Reads the picture and saves its bytes again, answering the new reference. A picture that
  // cannot be read answers none and saves nothing. The callback itself returns a future, so unwrap
  // flattens the nested result; it captures the store and not `this`, and so does not need this
  // object alive.
  QFuture<std::optional<QString>> copyImage(const QString& ref) override {
    const media::ImageStore& images = images_;
    return images.readBytesWithExt(ref) | vorlenta::futures::then([&images](std::optional<media::ImageBytes> bytes) {
      if (!bytes) return QtFuture::makeReadyFuture(std::optional<QString>());
      return images.saveBytes(bytes->bytes, bytes->ext) | vorlenta::futures::then([](QString r) { return std::optional<QString>(r); });
    }) | vorlenta::futures::unwrap();
  }
  void queueDelete(const DocMediaFiles& files) override {
    for (const DocMediaFile& f : files) {
      // Whatever is not an image is taken as an attachment, and is skipped when there is no
      // attachment store.
      if (f.store == DocMediaFile::Store::image) images_.remove(f.ref);
      else if (attachments_) attachments_->remove(f.ref);
    }
  }
  QFuture<void> registerCopyMedia(const QString& docId, const QStringList& imageRefs) override {
    // The service is asked for on each call, since it may be absent or change. Without one the
    // future is already finished and nothing is registered.
    if (auto sync = mediaSync_ ? mediaSync_() : nullptr)
      return sync->registerTaskMedia(docId, imageRefs, {}, QString::fromUtf8(kDocumentEntityType));
    return QtFuture::makeReadyFuture();
  }

 private:
  const media::ImageStore& images_;
  const media::AttachmentStore* attachments_;
  std::function<std::shared_ptr<sync::MediaSyncService>()> mediaSync_;
};

}  // namespace

DocsPageOwner::DocsPageOwner(DocsPageDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  DocumentDaoServices services;
  services.usage = deps_.usage;
  // Without an image store there are no media operations at all, not even for attachments.
  if (deps_.images)
    services.media = std::make_shared<StoreDocMediaOps>(*deps_.images, deps_.attachments, deps_.mediaSync);
  daos_ = new DocDaoProvider(*deps_.databases, services, this);
  state_ = std::make_unique<DocPageState>();
  state_->setPreferences(deps_.preferences);
  connect(daos_, &DocDaoProvider::daoChanged, this, [this] { state_->bindDao(daos_->dao()); });
}

DocsPageOwner::~DocsPageOwner() = default;

QWidget* DocsPageOwner::createPage() {
  // Takes the provider's current DAO when no daoChanged signal has bound one yet; a state that
  // already has one keeps it.
  if (!state_->dao()) state_->bindDao(daos_->dao());
  DocPageServices s;
  s.state = state_.get();
  if (deps_.images) s.editor.media.imageStore = std::make_shared<media::ImageStoreDeltaImages>(*deps_.images);
  // The frame and the editor's media services share one image store object, or both have none.
  s.editor.frame.images = s.editor.media.imageStore;
  s.editor.frame.recentEmojis = deps_.recentEmojis ? deps_.recentEmojis() : nullptr;
  s.editor.frame.app = deps_.editors;
  if (deps_.attachments) {
    const media::AttachmentStore* store = deps_.attachments;
    s.editor.media.saveAttachment = [store](const QString& ref, const QByteArray& bytes) {
      return store->saveAsRef(ref, bytes);
    };
    s.editor.frame.attachmentServices.readBytes = widgets::editor::AttachmentServices::storeReader(store);
  }
  if (deps_.mediaSync) {
    auto get = deps_.mediaSync;
    // The getter is kept instead of the service, so an open page uses the service that exists at
    // each call. With none, the map is empty.
    s.editor.media.serverRefs = [get]() -> QFuture<QMap<QString, QString>> {
      if (auto sync = get()) return sync->localRefToServerRefMap();
      return vorlenta::futures::readyFuture(QMap<QString, QString>());
    };
    s.editor.media.registerMedia = [get](const QString& docId, const QStringList& imageRefs,
                                         const QList<media::AttachmentItem>& items,
                                         std::function<void(db::Executor&)> writeBody) -> QFuture<bool> {
      // `writeBody` is handed to the service. Without a service it is not run here, and the answer
      // false tells the caller so.
      if (auto sync = get())
        return sync->registerTaskMedia(docId, imageRefs, items, QString::fromUtf8(kDocumentEntityType),
                                       std::move(writeBody))
               | vorlenta::futures::then([] { return true; });
      return QtFuture::makeReadyFuture(false);
    };
  }
  auto pending = deps_.pending;
  s.takePendingDocId = [pending]() -> std::optional<QString> {
    // A missing getter and a null selection both read as no pending document. The id is taken only
    // when the page calls this, not while the page is being made.
    gate::PendingNavSelection* p = pending ? pending() : nullptr;
    return p ? p->takeDocId() : std::nullopt;
  };
  // The page has no parent yet, so the caller takes ownership.
  return new DocPage(std::move(s));
}

}  // namespace app::docs
