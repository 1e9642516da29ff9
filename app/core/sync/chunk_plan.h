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

// The "init" answer as the upload reads it.
struct UploadInit {
  bool done = false;               // the server already holds this content
  QString uuid;                    // with done: the server's reference (text form)
  std::optional<qint64> size;      // with done: the server's size
  QString uploadId;                // "upload_id", else the content hash
  qint64 chunkSize = kDefaultChunkSize;  // "chunk_size" when >= 1
  QSet<qint64> received;           // the numeric entries of "received"
};

// Reads an "init" answer; `sha256` stands in for a missing "upload_id".
UploadInit readUploadInit(const api::Json& answer, const QString& sha256);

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
// is not in `received`.
std::vector<ChunkSpan> chunkPlan(qint64 size, qint64 chunkSize, const QSet<qint64>& received);

// Lower-case hexadecimal SHA-256 of the content.
QString sha256Hex(const QByteArray& bytes);

}  // namespace app::sync
