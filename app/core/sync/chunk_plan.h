#pragma once
// The plan of a resumable chunked upload, from the server's answer to "init": which
// upload id to use, how large the chunks are, and which chunks are still to be sent.
// Pure functions, no I/O.

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "app/core/api/api_json.h"

namespace app::sync {

inline constexpr qint64 kDefaultChunkSize = 2'097'152;  // 2 MiB
// The most chunks one upload is cut into. A chunk size that would need more (a few
// bytes per chunk for a large file) is no size a server means: the upload is refused
// rather than planned, so neither the plan nor the number of requests follows it.
inline constexpr qint64 kMaxUploadChunks = 65'536;

// The "init" answer as the upload reads it.
struct UploadInit {
  bool done = false;               // the server already holds this content
  QString uuid;                    // with done: the server's reference (text form)
  std::optional<qint64> size;      // with done: the server's size
  QString uploadId;                // "upload_id", else the content hash
  qint64 chunkSize = kDefaultChunkSize;  // "chunk_size" when >= 1
  QSet<qint64> received;           // the numeric entries of "received" that name a chunk of the content
};

// Reads an "init" answer for a content of `size` bytes; `sha256` stands in for a missing
// "upload_id". Of "received", only indexes of the content's chunks are kept (none when
// the chunk size would cut it into more than kMaxUploadChunks).
UploadInit readUploadInit(const api::Json& answer, const QString& sha256, qint64 size);

// One chunk: bytes [offset, offset + length) of the content.
struct ChunkSpan {
  qint64 index = 0;
  qint64 offset = 0;
  qint64 length = 0;
  friend bool operator==(const ChunkSpan&, const ChunkSpan&) = default;
};

// The number of chunks that covers `size` bytes (0 for an empty content). A chunk size
// below 1 counts as the default.
qint64 chunkCount(qint64 size, qint64 chunkSize);

// The chunks still to send, in ascending order: every chunk of the content whose index
// is not in `received`. None (no plan) when the content needs more than
// kMaxUploadChunks chunks of that size.
std::optional<std::vector<ChunkSpan>> chunkPlan(qint64 size, qint64 chunkSize, const QSet<qint64>& received);

// Lower-case hexadecimal SHA-256 of the content.
QString sha256Hex(const QByteArray& bytes);

}  // namespace app::sync
