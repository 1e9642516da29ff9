/*
 * Drives one upload as a chain of asynchronous steps: hash the bytes on a worker thread, ask the
 * server to start or resume, send the missing chunks one by one, then finish. The steps share one
 * Upload record, which the pending callback keeps alive through its shared_ptr. The promise in it
 * is settled either by a successful end or through fail(), and a path that settles it must return
 * without starting another step.
 */
#include "app/core/sync/chunked_upload.h"

#include "app/core/api/api_client.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/sync/chunk_plan.h"
#include "common/futures.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace app::sync {

using namespace vorlenta::futures;

namespace {

struct Upload {
  // Turns null when the client object is destroyed, which can happen between two steps because the
  // chain runs on after upload() has returned.
  QPointer<api::ApiClient> client;
  QByteArray bytes;
  QString fileName;
  QString sha;
  UploadInit init;
  std::vector<ChunkSpan> plan;
  // A position in plan, not a chunk number: if chunks 0 and 1 are already on the server, next is 0
  // while the span it points to has index 2.
  size_t next = 0;
  PromisePtr<UploadResult> p;
};

void fail(const std::shared_ptr<Upload>& u, std::exception_ptr e) { reject(u->p, std::move(e)); }

// On nullptr the promise has already been failed, so the caller only has to return.
api::ApiClient* clientOf(const std::shared_ptr<Upload>& u) {
  if (!u->client) {
    fail(u, std::make_exception_ptr(api::ApiStateError("the API client is gone")));
    return nullptr;
  }
  return u->client.data();
}

void complete(const std::shared_ptr<Upload>& u) {
  auto* c = clientOf(u);
  if (!c) return;
  whenDone(c->uploadComplete(u->init.uploadId), [u](QFuture<api::Json> done) {
    try {
      const api::Json answer = moveResult(done);
      UploadResult r;
      const api::Json* uuid = api::jsonMember(answer, "uuid");
      // A uuid that is not a string is kept as its JSON text, so the number 42 becomes "42"; a
      // missing or null one leaves r.uuid empty.
      if (uuid && uuid->is_string()) r.uuid = api::qstr(uuid->get<std::string>());
      else if (uuid && !uuid->is_null()) r.uuid = api::qstr(uuid->dump());
      const api::Json* sha = api::jsonMember(answer, "sha256");
      r.sha256 = sha && sha->is_string() ? api::qstr(sha->get<std::string>()) : u->sha;
      const api::Json* size = api::jsonMember(answer, "size");
      r.size = size ? api::jsonTruncatedInt(*size).value_or(u->bytes.size()) : u->bytes.size();
      resolve(u->p, std::move(r));
    } catch (...) {
      fail(u, std::current_exception());
    }
  });
}

void sendNext(const std::shared_ptr<Upload>& u) {
  // An empty plan also ends here at once, so a server that holds every chunk still gets its
  // "complete".
  if (u->next >= u->plan.size()) {
    complete(u);
    return;
  }
  auto* c = clientOf(u);
  if (!c) return;
  const ChunkSpan span = u->plan[u->next++];
  whenDone(c->uploadChunk(u->bytes.mid(span.offset, span.length), int(span.index), u->init.uploadId),
           [u](QFuture<void> done) {
             try {
               takeResult(done);
             } catch (...) {
               fail(u, std::current_exception());
               return;
             }
             sendNext(u);
           });
}

}  // namespace

QFuture<UploadResult> ChunkedUpload::upload(api::ApiClient& client, QByteArray bytes, QString fileName) {
  auto u = std::make_shared<Upload>();
  u->client = &client;
  u->bytes = std::move(bytes);
  u->fileName = std::move(fileName);
  u->p = makePromise<UploadResult>();
  auto result = u->p->future();
  // Hashing a few megabytes stays off the GUI thread.
  whenDone(QtConcurrent::run([data = u->bytes] { return sha256Hex(data); }), [u](QFuture<QString> hashed) {
    try {
      u->sha = takeResult(hashed);
    } catch (...) {
      fail(u, std::current_exception());
      return;
    }
    auto* c = clientOf(u);
    if (!c) return;
    whenDone(c->uploadInit(u->sha, u->bytes.size(), u->fileName), [u](QFuture<api::Json> done) {
      try {
        u->init = readUploadInit(moveResult(done), u->sha, u->bytes.size());
      } catch (...) {
        fail(u, std::current_exception());
        return;
      }
      // The server already has this content: neither chunks nor "complete" are sent.
      if (u->init.done) {
        resolve(u->p, UploadResult{u->init.uuid, u->sha, u->init.size.value_or(u->bytes.size())});
        return;
      }
      auto plan = chunkPlan(u->bytes.size(), u->init.chunkSize, u->init.received);
      if (!plan) {
        const QString why = QStringLiteral("chunk_size %1 would cut %2 bytes into %3 chunks (at most %4)")
                                .arg(u->init.chunkSize)
                                .arg(u->bytes.size())
                                .arg(chunkCount(u->bytes.size(), u->init.chunkSize))
                                .arg(kMaxUploadChunks);
        app::dlog(QStringLiteral("[MEDIA] 分片大小不可用，本次不上传: ") + why);
        fail(u, std::make_exception_ptr(api::ApiFormatError("upload init: " + why.toStdString())));
        return;
      }
      u->plan = std::move(*plan);
      sendNext(u);
    });
  });
  return result;
}

}  // namespace app::sync
