/*
 * Reads the server's "init" answer leniently and works out which byte ranges are still to be sent.
 * readUploadInit settles the chunk size first, as the received indexes mean something only for
 * that size; chunkPlan then needs the same size and chunk size to give matching offsets.
 */
#include "app/core/sync/chunk_plan.h"

#include <QCryptographicHash>


namespace app::sync {

namespace {

std::optional<qint64> wholeNumber(const api::Json& v) { return api::jsonTruncatedInt(v); }

// A reference may come as text or number: "42" and 42 both give 42 without quotes.
QString textOf(const api::Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_null()) return {};
  return QString::fromStdString(v.dump());
}

// A null value counts as missing, so callers have one case for both.
const api::Json* member(const api::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

UploadInit readUploadInit(const api::Json& answer, const QString& sha256, qint64 size) {
  UploadInit r;
  if (const auto* d = member(answer, "done")) r.done = d->is_boolean() && d->get<bool>();
  if (const auto* u = member(answer, "uuid")) r.uuid = textOf(*u);
  if (const auto* s = member(answer, "size")) r.size = wholeNumber(*s);
  const auto* id = member(answer, "upload_id");
  r.uploadId = id ? textOf(*id) : QString();
  if (r.uploadId.isEmpty()) r.uploadId = sha256;
  if (const auto* c = member(answer, "chunk_size")) {
    const auto n = wholeNumber(*c);
    if (n && *n >= 1) r.chunkSize = *n;
  }
  const qint64 chunks = chunkCount(size, r.chunkSize);
  if (const auto* list = member(answer, "received"); list && list->is_array() && chunks <= kMaxUploadChunks) {
    for (const auto& e : *list) {
      if (const auto n = wholeNumber(e); n && *n >= 0 && *n < chunks) r.received.insert(*n);
    }
  }
  return r;
}

qint64 chunkCount(qint64 size, qint64 chunkSize) {
  if (chunkSize < 1) chunkSize = kDefaultChunkSize;
  if (size <= 0) return 0;
  // Rounds up without adding to `size`, which could overflow: 10 bytes in chunks of 4 give 9 / 4 +
  // 1 = 3, and 8 bytes give 7 / 4 + 1 = 2.
  return (size - 1) / chunkSize + 1;
}

std::optional<std::vector<ChunkSpan>> chunkPlan(qint64 size, qint64 chunkSize, const QSet<qint64>& received) {
  if (chunkSize < 1) chunkSize = kDefaultChunkSize;
  const qint64 n = chunkCount(size, chunkSize);
  if (n > kMaxUploadChunks) return std::nullopt;
  std::vector<ChunkSpan> plan;
  // Only a size hint: `received` may hold indexes outside the content, so the plan can grow past
  // it. The min keeps the difference from going negative.
  plan.reserve(size_t(n - std::min<qint64>(n, received.size())));
  for (qint64 i = 0; i < n; ++i) {
    if (received.contains(i)) continue;
    const qint64 from = i * chunkSize;
    // The last chunk is cut at the end of the content: 10 bytes in chunks of 4 with 1 received
    // give offset 0 length 4 and offset 8 length 2.
    plan.push_back({i, from, std::min(from + chunkSize, size) - from});
  }
  return plan;
}

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace app::sync
