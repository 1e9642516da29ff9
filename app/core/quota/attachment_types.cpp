/*
 * Decides by extension whether a file may be attached, from a table held in memory. The table
 * starts as the built-in rows, and a usable cached list replaces them during construction. A
 * refresh passes the server's answer through the same parser as the cache, swaps the table, writes
 * the cache and then signals the change. Parsing throws on a bad shape, and both callers catch
 * that, so a bad list leaves the table as it was.
 */
#include "app/core/quota/attachment_types.h"

#include <QPointer>

#include "app/core/api/api_client.h"
#include "app/core/foundation/prefs_keys.h"
#include "common/futures.h"
#include "common/json.h"

namespace app::quota {

using namespace vorlenta::futures;
using api::Json;

namespace {

// The fallback covers only an absent or null member. One that is present keeps its text form even
// when that is empty, so an entry can end up with an empty category, which allows() does not
// accept.
QString textOr(const Json& obj, const char* key, const QString& fallback) {
  const Json* v = api::jsonMember(obj, key);
  if (!v || v->is_null()) return fallback;
  return QString::fromStdString(vorlenta::json::textForm(*v));
}

// The list as entries; throws when an element is not an object.
std::vector<AttachmentTypeConfig> entriesOf(const Json& list) {
  if (!list.is_array()) throw std::runtime_error("attachment types: not a list");
  // Collected apart from the controller's table, so the result is all or nothing: if the third of
  // five elements is a number, the two entries already read are discarded with the exception.
  std::vector<AttachmentTypeConfig> out;
  for (const Json& e : list) {
    if (!e.is_object()) throw std::runtime_error("attachment types: an element is not an object");
    out.push_back(AttachmentTypeConfig::fromJson(e));
  }
  return out;
}

}  // namespace

AttachmentTypeConfig AttachmentTypeConfig::fromJson(const Json& obj) {
  AttachmentTypeConfig c;
  c.ext = textOr(obj, "ext", QString());
  c.category = textOr(obj, "category", QStringLiteral("doc"));
  c.mime = textOr(obj, "mime", QStringLiteral("application/octet-stream"));
  c.magic = textOr(obj, "magic", QString());
  return c;
}

// The member names must stay those that fromJson() reads, since loadCache() reads back what was
// written here.
Json AttachmentTypeConfig::toJson() const {
  return Json{{"ext", ext.toStdString()},
              {"category", category.toStdString()},
              {"mime", mime.toStdString()},
              {"magic", magic.toStdString()}};
}

const std::vector<AttachmentTypeConfig>& builtInAttachmentTypes() {
  // Built once, on the first call; the returned reference stays valid until the program's static
  // objects are destroyed.
  static const std::vector<AttachmentTypeConfig> kTypes = [] {
    struct Row {
      const char* ext;
      const char* category;
      const char* mime;
    };
    // Extensions here must be in lower case and categories non-empty: allows() lowers only its
    // argument, so a row "PDF" would never match.
    static const Row rows[] = {
        {"pdf", "doc", "application/pdf"},
        {"doc", "doc", "application/msword"},
        {"docx", "doc", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "doc", "application/vnd.ms-excel"},
        {"xlsx", "doc", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "doc", "application/vnd.ms-powerpoint"},
        {"pptx", "doc", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"txt", "doc", "text/plain"},
        {"md", "doc", "text/markdown"},
        {"csv", "doc", "text/csv"},
        {"rtf", "doc", "application/rtf"},
        {"wps", "doc", "application/octet-stream"},
        {"et", "doc", "application/octet-stream"},
        {"dps", "doc", "application/octet-stream"},
        {"png", "image", "image/png"},
        {"jpg", "image", "image/jpeg"},
        {"jpeg", "image", "image/jpeg"},
        {"gif", "image", "image/gif"},
        {"webp", "image", "image/webp"},
        {"bmp", "image", "image/bmp"},
        {"svg", "image", "image/svg+xml"},
        {"ico", "image", "image/x-icon"},
        {"heic", "image", "image/heic"},
        {"zip", "archive", "application/zip"},
        {"rar", "archive", "application/vnd.rar"},
        {"7z", "archive", "application/x-7z-compressed"},
        {"tar", "archive", "application/x-tar"},
        {"gz", "archive", "application/gzip"},
        {"tgz", "archive", "application/gzip"},
        {"bz2", "archive", "application/x-bzip2"},
        {"iso", "archive", "application/x-iso9660-image"},
        {"mp3", "media", "audio/mpeg"},
        {"wav", "media", "audio/wav"},
        {"mp4", "media", "video/mp4"},
        {"mov", "media", "video/quicktime"},
        {"mkv", "media", "video/x-matroska"},
        {"avi", "media", "video/x-msvideo"},
    };
    std::vector<AttachmentTypeConfig> out;
    for (const Row& r : rows)
      out.push_back(AttachmentTypeConfig{QString::fromLatin1(r.ext), QString::fromLatin1(r.category),
                                         QString::fromLatin1(r.mime), QString()});
    return out;
  }();
  return kTypes;
}

AttachmentTypesController::AttachmentTypesController(api::PreferenceStore& prefs, api::ApiClient* client,
                                                     QObject* parent)
    : QObject(parent), prefs_(prefs), client_(client), types_(builtInAttachmentTypes()) {
  // types_ already holds the built-in table, so loadCache() can simply return when it finds
  // nothing usable.
  loadCache();
}

AttachmentTypesController::~AttachmentTypesController() = default;

api::ApiClient* AttachmentTypesController::client() const { return client_; }

void AttachmentTypesController::loadCache() {
  const auto text = prefs_.getString(QString::fromLatin1(prefs_keys::kAttachmentTypes));
  if (!text) return;
  const auto parsed = vorlenta::json::parse(text->toStdString());
  if (!parsed) return;
  try {
    auto cached = entriesOf(*parsed);
    // An empty cached list is ignored; adopting it would make allows() refuse every extension.
    if (!cached.empty()) types_ = std::move(cached);
  } catch (...) {
    // A damaged cache keeps the built-in table.
  }
}

bool AttachmentTypesController::allows(const QString& extension) const {
  const QString ext = extension.toLower();
  // "PDF" is lowered and matches a "pdf" entry, while ".pdf" matches none of the built-in rows. An
  // entry with an empty category does not end the search, so a later duplicate of the extension
  // can still allow it.
  for (const AttachmentTypeConfig& t : types_)
    if (t.ext == ext && !t.category.isEmpty()) return true;
  return false;
}

QFuture<void> AttachmentTypesController::refreshFromServer() {
  api::ApiClient* c = client();
  if (!c) return QtFuture::makeReadyFuture();
  auto p = makePromise<void>();
  // The answer may arrive after the controller is gone. The guarded pointer is then null and
  // nothing is stored, but the promise, which the callback shares, is still resolved.
  QPointer<AttachmentTypesController> self(this);
  whenDone(c->attachmentTypes(), [self, p](QFuture<Json> done) {
    try {
      const Json list = takeResult(done);
      if (self && list.is_array() && !list.empty()) {
        // entriesOf() throws before the assignment, so a malformed list changes neither the table
        // nor the cache.
        self->types_ = entriesOf(list);
        // The cache is written from the parsed entries rather than the raw answer, so defaults are
        // already filled in and members the parser does not know are dropped.
        Json cache = Json::array();
        for (const AttachmentTypeConfig& t : self->types_) cache.push_back(t.toJson());
        (void)self->prefs_.setString(QString::fromLatin1(prefs_keys::kAttachmentTypes),
                                     QString::fromStdString(vorlenta::json::dump(cache)));
        // Emitted after the swap, so a directly connected slot that calls types() or allows() sees
        // the new list. The signal also comes when the new list equals the old one.
        emit self->typesChanged();
      }
    } catch (...) {
      // Network, login or shape: the list and the cache stay.
    }
    // Placed after the try block so that a caught failure also completes the caller's future,
    // without an error.
    resolve(p);
  });
  return p->future();
}

}  // namespace app::quota
