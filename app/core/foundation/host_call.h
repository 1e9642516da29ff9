#pragma once
// One call of a host channel as a future, for the app's thin host clients.
//
// The future completes on the GUI thread with the host's answer (a null value for a
// null answer), or fails with HostCallError: the host's error envelope, or
// kNotImplemented when the host has no handler for the channel or the method, or
// kNoAnswer when the answer can no longer arrive (the engine went away). It never ends
// cancelled, so `| futures::then(...) | futures::onFailed(...)` chains always reach one of their handlers.

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "common/futures.h"

namespace app {

class HostCallError : public std::runtime_error {
 public:
  static constexpr const char* kNotImplemented = "notImplemented";
  static constexpr const char* kNoAnswer = "noAnswer";
  HostCallError(std::string code, const std::string& message)
      : std::runtime_error(message.empty() ? code : code + ": " + message), code(std::move(code)) {}
  std::string code;
};

QFuture<engine::EncodableValue> callHost(engine::MethodChannel& channel, const std::string& method,
                                         engine::EncodableValue arguments = engine::EncodableValue());
// The same through a client's channel that may be gone: without one the future fails
// with kNotImplemented.
QFuture<engine::EncodableValue> callHost(engine::MethodChannel* channel, const std::string& method,
                                         engine::EncodableValue arguments = engine::EncodableValue());

// Fail-soft calls. A boolean call: true only for the answer true; false for any other
// answer, any error, or without a channel (then without asking).
QFuture<bool> callHostFlag(engine::MethodChannel* channel, const std::string& method,
                           engine::EncodableValue arguments = engine::EncodableValue());
// A text call: the answer when it is a string; null for any other answer, any error,
// or without a channel (then without asking).
QFuture<std::optional<QString>> callHostText(engine::MethodChannel* channel, const std::string& method,
                                             engine::EncodableValue arguments = engine::EncodableValue());

// Base of the app's client of one host channel: owns the channel on the main
// engine's messenger. The start-up makes each client and hands it to the parts that
// use it; a part given none fails soft as without a host.
template <class Client>
class HostClient {
 public:
  HostClient(const HostClient&) = delete;
  HostClient& operator=(const HostClient&) = delete;

 protected:
  HostClient(engine::BinaryMessenger& messenger, std::string channelName)
      : channel_(std::make_unique<engine::MethodChannel>(messenger, std::move(channelName))) {}
  ~HostClient() = default;

  engine::MethodChannel& channel() { return *channel_; }

 private:
  std::unique_ptr<engine::MethodChannel> channel_;
};

}  // namespace app
