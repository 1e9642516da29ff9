/*
 * Passes body pieces through a mutex-guarded queue to a pool worker, which splits them and calls
 * the taker. push() and end() start a worker only when none is running, so the splitter needs no
 * lock of its own. The worker shares ownership of the state and can outlive the answer object; it
 * reaches that object only by calls queued to the application's thread, behind a QPointer.
 */
#include "app/core/api/streamed_answer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <deque>
#include <exception>

#include "app/core/api/api_errors.h"
#include "app/core/api/json_list_splitter.h"
#include "common/futures.h"

namespace app::api {

using namespace vorlenta::futures;

struct StreamedListAnswer::State {
  State(std::string member, qint64 maxRest, OnElement onElement, OnOversized onOversized)
      : splitter(std::move(member), size_t(maxRest), size_t(maxRest)), onElement(std::move(onElement)) {
    // Set only when a taker was given: the splitter decides by an empty function whether an
    // oversized element throws.
    if (onOversized) splitter.setOnOversized(std::move(onOversized));
  }

  QMutex mutex;
  std::deque<QByteArray> queue;  // guarded
  qint64 queued = 0;             // guarded: bytes in the queue and being taken
  bool running = false;          // guarded: a worker drains
  bool ended = false;            // guarded: end() was called
  bool cancelled = false;        // guarded
  bool paused = false;           // guarded: push() asked the reader to pause
  std::exception_ptr failure;    // written by the worker only
  JsonListSplitter splitter;     // the worker's
  OnElement onElement;
  PromisePtr<std::optional<Json>> result = makePromise<std::optional<Json>>();
};

StreamedListAnswer::StreamedListAnswer(std::string member, qint64 maxRestBytes, OnElement onElement,
                                       OnOversized onOversized, QObject* parent)
    : QObject(parent),
      state_(std::make_shared<State>(std::move(member), maxRestBytes, std::move(onElement), std::move(onOversized))) {}

StreamedListAnswer::~StreamedListAnswer() { cancel(); }

bool StreamedListAnswer::push(QByteArray piece) {
  bool start = false;
  bool keepReading = true;
  {
    QMutexLocker lock(&state_->mutex);
    // A dropped piece answers true, since no worker would later wake a reader paused here.
    if (state_->cancelled || state_->ended) return true;
    state_->queued += piece.size();
    state_->queue.push_back(std::move(piece));
    if (!state_->running) {
      state_->running = true;
      start = true;
    }
    // The gap between the two marks keeps the reader from switching at each piece: it pauses above
    // 4 MiB and resumes below 1 MiB.
    if (state_->queued > kHighWater) {
      state_->paused = true;
      keepReading = false;
    }
  }
  if (start) drain();
  return keepReading;
}

QFuture<std::optional<Json>> StreamedListAnswer::end() {
  bool start = false;
  {
    QMutexLocker lock(&state_->mutex);
    if (!state_->ended) {
      state_->ended = true;
      // A worker is needed even with an empty queue, because the worker is what settles the
      // result.
      if (!state_->running) {
        state_->running = true;
        start = true;
      }
    }
  }
  if (start) drain();
  return state_->result->future();
}

void StreamedListAnswer::cancel() {
  QMutexLocker lock(&state_->mutex);
  state_->cancelled = true;
  state_->queue.clear();
}

void StreamedListAnswer::drain() {
  std::shared_ptr<State> st = state_;
  QPointer<StreamedListAnswer> self(this);
  QThreadPool::globalInstance()->start([st, self] {
    while (true) {
      QByteArray piece;
      bool finish = false;
      bool wake = false;
      {
        QMutexLocker lock(&st->mutex);
        // A cancelled worker leaves without settling the result.
        if (st->cancelled) {
          st->running = false;
          return;
        }
        if (st->queue.empty()) {
          if (!st->ended) {
            // Cleared under the same lock that found the queue empty, so a push() coming next sees
            // that it must start a worker.
            st->running = false;
            return;
          }
          finish = true;
        } else {
          piece = std::move(st->queue.front());
          st->queue.pop_front();
        }
      }
      if (finish) {
        std::optional<Json> rest;
        std::exception_ptr failure = st->failure;
        if (!failure) {
          try {
            st->splitter.finish(st->onElement);
            const std::string text = st->splitter.takeRest();
            // A body of nothing but whitespace gives nullopt instead of a format error.
            if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
              rest = vorlenta::json::parse(text);
              if (!rest) throw ApiFormatError("answer is not valid JSON (or nested too deeply)");
            }
          } catch (const JsonListSplitter::TooLarge& e) {
            failure = std::make_exception_ptr(ApiFormatError(e.what()));
          } catch (...) {
            failure = std::current_exception();
          }
        }
        auto p = st->result;
        QMutexLocker lock(&st->mutex);
        st->running = false;
        if (failure) reject(p, failure);
        else resolve(p, std::move(rest));
        return;
      }
      // After a failure the pieces are still taken off and counted down, but not split, so that
      // end() can reach the finish branch and report the first error.
      if (!st->failure) {
        try {
          st->splitter.feed(std::string_view(piece.constData(), size_t(piece.size())), st->onElement);
        } catch (const JsonListSplitter::TooLarge& e) {
          st->failure = std::make_exception_ptr(ApiFormatError(e.what()));
        } catch (...) {
          st->failure = std::current_exception();
        }
        if (st->failure) {
          // Nothing more is taken: the reader need not read on.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [self] {
                if (self) self->failed();
              },
              Qt::QueuedConnection);
        }
      }
      {
        QMutexLocker lock(&st->mutex);
        // Subtracted only after the splitting, so the piece in hand counts towards the backlog
        // too.
        st->queued -= piece.size();
        if (st->paused && st->queued < kLowWater) {
          st->paused = false;
          wake = true;
        }
      }
      if (wake) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] {
              if (self) self->drained();
            },
            Qt::QueuedConnection);
      }
    }
  });
}

void StreamedListAnswer::drained() {
  if (resume_) resume_();
}

void StreamedListAnswer::failed() {
  if (auto stop = std::move(stop_)) stop();
  // A moved-from std::function has no promised content, so it is emptied explicitly.
  stop_ = nullptr;
}

}  // namespace app::api
