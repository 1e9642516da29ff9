/*
 * Turns one method call on the host channel into a QFuture by settling a shared promise from
 * whichever of the three result callbacks runs. The reference overload makes the actual call; the
 * pointer overload and the two fail-soft calls deal with a null channel first and then go through
 * it. The fail-soft calls chain a reading step and a failure step, so an answer of the wrong type
 * and a failed call end in the same default.
 */
#include "app/core/foundation/host_call.h"

#include <memory>

#include "common/futures.h"
#include "engine/method_channel.h"

namespace app {

namespace futures = vorlenta::futures;

namespace {

// The promise of one call, shared by the call's answer callbacks. When the callbacks go
// without having been called (the engine went away with the call), the future fails
// with kNoAnswer instead of ending cancelled, so that a
// `| futures::then(...) | futures::onFailed(...)` chain over it takes its failure path (a
// cancellation would pass by the failure handler).
struct PendingCall {
  vorlenta::futures::PromisePtr<engine::EncodableValue> promise = futures::makePromise<engine::EncodableValue>();
  PendingCall() = default;
  // A copy would share the promise, and its destructor would fail the call while the original
  // still waits for the answer.
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  // Runs after an answered call too, so it relies on rejectWith leaving an already settled promise
  // as it is.
  ~PendingCall() {
    futures::rejectWith(promise, HostCallError(HostCallError::kNoAnswer, "the host's answer can no longer arrive"));
  }
};

}  // namespace

QFuture<engine::EncodableValue> callHost(engine::MethodChannel& channel, const std::string& method,
                                         engine::EncodableValue arguments) {
  // The local reference ends at return; from then on only the callbacks keep the promise open.
  auto call = std::make_shared<PendingCall>();
  QFuture<engine::EncodableValue> future = call->promise->future();
  channel.invokeMethod(
      method, std::move(arguments),
      std::make_unique<engine::CallbackMethodResult>(
          [call](const engine::EncodableValue* result) {
            futures::resolve(call->promise, result ? *result : engine::EncodableValue());
          },
          [call](const std::string& code, const std::string& message, const engine::EncodableValue*) {
            futures::rejectWith(call->promise, HostCallError(code, message));
          },
          [call] { futures::rejectWith(call->promise, HostCallError(HostCallError::kNotImplemented, {})); }));
  return future;
}

QFuture<engine::EncodableValue> callHost(engine::MethodChannel* channel, const std::string& method,
                                         engine::EncodableValue arguments) {
  // Fails through the future instead of throwing, so a caller's onFailed step covers a missing
  // channel too.
  if (!channel)
    return QtFuture::makeExceptionalFuture<engine::EncodableValue>(
        std::make_exception_ptr(HostCallError(HostCallError::kNotImplemented, "no host client")));
  return callHost(*channel, method, std::move(arguments));
}

QFuture<bool> callHostFlag(engine::MethodChannel* channel, const std::string& method,
                           engine::EncodableValue arguments) {
  if (!channel) return QtFuture::makeReadyFuture(false);
  return callHost(*channel, method, std::move(arguments))
      | futures::then([](const engine::EncodableValue& answer) {
        // The type must match exactly: the number 1 or the text "true" gives a null pointer here
        // and so false.
        const bool* value = answer.getIf<bool>();
        return value && *value;
      })
      | futures::onFailed([] { return false; });
}

QFuture<std::optional<QString>> callHostText(engine::MethodChannel* channel, const std::string& method,
                                             engine::EncodableValue arguments) {
  if (!channel) return QtFuture::makeReadyFuture(std::optional<QString>());
  return callHost(*channel, method, std::move(arguments))
      | futures::then([](const engine::EncodableValue& answer) {
        const auto* text = answer.getIf<std::string>();
        // An empty string still counts as an answer and differs from nullopt.
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
      })
      | futures::onFailed([] { return std::optional<QString>(); });
}

}  // namespace app
