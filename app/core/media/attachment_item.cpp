/*
 * Converts attachment entries between their stored JSON text and value objects, and formats file
 * sizes for display. Reading runs from the list text through fromJson for each element, with
 * textOf and numberOf supplying defaults and conversions; writing runs the other way through
 * toJson. The data URI takes part in neither direction, so an item that was stored and read back
 * has none.
 */
#include "app/core/media/attachment_item.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace app::media {
namespace {

using vorlenta::json::Json;

QString toQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString textOf(const Json& object, const char* key, const QString& def) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return def;
  if (it->is_string()) return toQ(it->get_ref<const std::string&>());
  // Any other JSON type becomes its compact JSON text, so the number 12 reads as "12" and true as
  // "true". The replace handler keeps invalid UTF-8 inside the value from throwing.
  return toQ(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

qint64 numberOf(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    // Values above the signed maximum are held at it; a plain cast would turn them negative.
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                         : static_cast<int64_t>(u);
  }
  if (it->is_number_float()) {
    const double d = std::trunc(it->get<double>());
    // Both bounds sit just inside the int64 range of about ±9.22e18, because casting a double
    // outside that range is undefined. The negated comparison catches NaN, for which every
    // ordering test is false. An ordinary 1536.9 has become 1536 and passes both tests.
    if (!(d > -9.2e18)) return std::numeric_limits<int64_t>::min();  // also NaN
    if (d > 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(d);
  }
  throw std::invalid_argument(std::string(key) + " is not a number");
}

}  // namespace

AttachmentItem::AttachmentItem(QString localRef, QString name, QString mime, qint64 size, qint64 sort,
                               std::optional<QString> serverRef, std::optional<QString> dataUri)
    : localRef_(std::move(localRef)),
      serverRef_(std::move(serverRef)),
      name_(std::move(name)),
      mime_(std::move(mime)),
      size_(size),
      sort_(sort),
      dataUri_(std::move(dataUri)) {}

QString AttachmentItem::fileRef() const {
  // An empty server reference counts as none here, although toJson still writes its key.
  return serverRef_ && !serverRef_->isEmpty() ? *serverRef_ : localRef_;
}

AttachmentItem AttachmentItem::fromJson(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("not an object");
  AttachmentItem item;
  item.localRef_ = textOf(object, "localRef", QString());
  auto server = object.find("serverRef");
  // A null or absent key leaves the reference unset rather than empty, so toJson omits the key
  // again.
  if (server != object.end() && !server->is_null()) item.serverRef_ = textOf(object, "serverRef", QString());
  item.name_ = textOf(object, "name", QString());
  item.mime_ = textOf(object, "mime", QStringLiteral("application/octet-stream"));
  item.size_ = numberOf(object, "size");
  item.sort_ = numberOf(object, "sort");
  return item;
}

Json AttachmentItem::toJson() const {
  Json o = Json::object();
  o["localRef"] = localRef_.toStdString();
  if (serverRef_) o["serverRef"] = serverRef_->toStdString();
  o["name"] = name_.toStdString();
  o["mime"] = mime_.toStdString();
  o["size"] = static_cast<int64_t>(size_);
  o["sort"] = static_cast<int64_t>(sort_);
  return o;
}

QList<AttachmentItem> AttachmentItem::listFromJson(const QString& text) {
  QList<AttachmentItem> items;
  const std::optional<Json> doc = vorlenta::json::parse(text.toStdString());
  if (!doc || !doc->is_array()) return items;
  for (const Json& element : *doc) {
    if (!element.is_object()) continue;
    try {
      items.append(fromJson(element));
    } catch (const std::exception&) {
      // one unreadable item does not cost the others
    }
  }
  return items;
}

QString AttachmentItem::listToJson(const QList<AttachmentItem>& items) {
  Json array = Json::array();
  for (const AttachmentItem& item : items) array.push_back(item.toJson());
  return toQ(vorlenta::json::dump(array));
}

AttachmentItem AttachmentItem::copyWith(std::optional<QString> serverRef, std::optional<QString> dataUri) const {
  AttachmentItem copy = *this;
  // Only nullopt means unchanged: an empty string that is passed in does replace the old value.
  if (serverRef) copy.serverRef_ = std::move(serverRef);
  if (dataUri) copy.dataUri_ = std::move(dataUri);
  return copy;
}

// The unit is chosen before rounding: 1536 gives "1.5 KB", while 1048575 still counts as kilobytes
// and prints "1024.0 KB".
QString AttachmentItem::sizeLabelFor(qint64 size) {
  if (size < 1024) return QString::number(size) + QStringLiteral(" B");
  if (size < 1048576) return QString::number(static_cast<double>(size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(static_cast<double>(size) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString AttachmentItem::sizeLabel() const { return sizeLabelFor(size_); }

}  // namespace app::media
