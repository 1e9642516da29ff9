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
// A failure of the taker (or an element or rest beyond its bound) stops the handing out;
// the rest of the body is then dropped and end() fails with that error.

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

  // `maxRestBytes` bounds the answer without the list's elements, and each element.
  StreamedListAnswer(std::string member, qint64 maxRestBytes, OnElement onElement, QObject* parent = nullptr);
  ~StreamedListAnswer() override;

  // GUI thread: the next piece of the body. False: pause reading until `resume` runs.
  bool push(QByteArray piece);
  void setResume(std::function<void()> resume) { resume_ = std::move(resume); }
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

  std::shared_ptr<State> state_;
  std::function<void()> resume_;
};

}  // namespace app::api
