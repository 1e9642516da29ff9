#pragma once
// StreamedListAnswer: the body of a successful answer read as a stream. The elements of
// one list member ("entities") are handed to the taker one at a time on a worker thread,
// in order, as their own JSON texts; the rest of the answer (the list left empty) is the
// result. Internal to the API client.
//
// The GUI thread only queues the pieces the connection delivers; splitting and the
// taker's work run on one worker at a time. When more than kHighWater bytes wait, push()
// asks the reader to pause; the resume function runs on the GUI thread once the backlog
// has fallen below kLowWater, so an answer of any length is held in bounded memory.
// A failure of the taker (or a rest beyond its bound) stops the handing out and, on the
// GUI thread, runs the stop function: the reader ends the answer at once rather than
// reading on to drop the rest; end() then fails with that error. An element beyond its
// bound goes to the oversized taker when there is one (its first bytes only; the
// elements after it are handed out as usual), else it fails the answer too.

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/api/api_json.h"

namespace app::api {

class StreamedListAnswer : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kHighWater = 4 * 1024 * 1024;
  static constexpr qint64 kLowWater = 1024 * 1024;

  // Runs on a worker thread; may throw to stop the answer.
  using OnElement = std::function<void(std::string&& element)>;
  // An element longer than its bound: its first bytes and its whole length. Runs on a
  // worker thread like OnElement, in order with it; may throw to stop the answer.
  using OnOversized = std::function<void(std::string&& head, std::size_t length)>;

  // `maxRestBytes` bounds the answer without the list's elements, and each element.
  StreamedListAnswer(std::string member, qint64 maxRestBytes, OnElement onElement, OnOversized onOversized = {},
                     QObject* parent = nullptr);
  ~StreamedListAnswer() override;

  // GUI thread: the next piece of the body. False: pause reading until `resume` runs.
  bool push(QByteArray piece);
  void setResume(std::function<void()> resume) { resume_ = std::move(resume); }
  // GUI thread, once: the handing out failed, reading should end.
  void setStop(std::function<void()> stop) { stop_ = std::move(stop); }
  // The body has ended: the rest of the answer, parsed (none for an empty body), once
  // every element has been handed out; or the first failure (ApiFormatError for a rest
  // that is not JSON or an element or rest beyond its bound, else the taker's error).
  QFuture<std::optional<Json>> end();
  // No element is handed out after this (an answer that failed).
  void cancel();

 private:
  struct State;
  void drain();
  void drained();  // GUI thread
  void failed();   // GUI thread

  std::shared_ptr<State> state_;
  std::function<void()> resume_;
  std::function<void()> stop_;
};

}  // namespace app::api
