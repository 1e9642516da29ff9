#pragma once
// Decoding answer bodies away from the GUI thread: an answer may be tens of MB, and
// parsing that takes a while. Internal to the API client.

#include <QByteArray>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/core/api/api_json.h"
#include "common/futures.h"

namespace app::api {

// What a worker made of an answer body.
struct DecodedAnswer {
  bool empty = false;         // no body text
  std::optional<Json> value;  // none (unless empty): not JSON, or beyond the parser's bounds
};

// The body as UTF-8 (by its declared charset), parsed with the JSON bounds. Never throws.
DecodedAnswer decodeAnswer(const QByteArray& body, const QByteArray& contentType);

// Runs `work` (which must not throw) on a worker thread and hands its result to `done`
// on the main thread.
template <class Work, class Done>
void offMainThread(Work work, Done done) {
  using T = std::invoke_result_t<Work>;
  vorlenta::futures::whenDone(QtConcurrent::run(std::move(work)), [done = std::move(done)](QFuture<T> f) mutable {
    T value{};
    try {
      value = vorlenta::futures::moveResult(f);  // this is the future's only reader
    } catch (...) {
      // cancelled at shutdown: the default value stands for "nothing decoded"
    }
    done(std::move(value));
  });
}

}  // namespace app::api
