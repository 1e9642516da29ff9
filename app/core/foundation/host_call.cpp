#include "app/core/foundation/host_call.h"

#include <memory>

#include "common/futures.h"
#include "engine/method_channel.h"

namespace app {

namespace futures = vorlenta::futures;

QFuture<engine::EncodableValue> callHost(engine::MethodChannel& channel, const std::string& method,
                                         engine::EncodableValue arguments) {
  auto promise = futures::makePromise<engine::EncodableValue>();
  QFuture<engine::EncodableValue> future = promise->future();
  channel.invokeMethod(
      method, std::move(arguments),
      std::make_unique<engine::CallbackMethodResult>(
          [promise](const engine::EncodableValue* result) {
            futures::resolve(promise, result ? *result : engine::EncodableValue());
          },
          [promise](const std::string& code, const std::string& message, const engine::EncodableValue*) {
            futures::rejectWith(promise, HostCallError(code, message));
          },
          [promise] { futures::rejectWith(promise, HostCallError(HostCallError::kNotImplemented, {})); }));
  return future;
}

QFuture<engine::EncodableValue> callHost(engine::MethodChannel* channel, const std::string& method,
                                         engine::EncodableValue arguments) {
  if (!channel)
    return QtFuture::makeExceptionalFuture<engine::EncodableValue>(
        std::make_exception_ptr(HostCallError(HostCallError::kNotImplemented, "no host client")));
  return callHost(*channel, method, std::move(arguments));
}

QFuture<bool> callHostFlag(engine::MethodChannel* channel, const std::string& method,
                           engine::EncodableValue arguments) {
  if (!channel) return QtFuture::makeReadyFuture(false);
  return callHost(*channel, method, std::move(arguments))
      .then([](const engine::EncodableValue& answer) {
        const bool* value = answer.getIf<bool>();
        return value && *value;
      })
      .onFailed([] { return false; });
}

QFuture<std::optional<QString>> callHostText(engine::MethodChannel* channel, const std::string& method,
                                             engine::EncodableValue arguments) {
  if (!channel) return QtFuture::makeReadyFuture(std::optional<QString>());
  return callHost(*channel, method, std::move(arguments))
      .then([](const engine::EncodableValue& answer) {
        const auto* text = answer.getIf<std::string>();
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
      })
      .onFailed([] { return std::optional<QString>(); });
}

}  // namespace app
