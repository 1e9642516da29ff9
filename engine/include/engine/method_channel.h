#pragma once
// Method channels over a BinaryMessenger with the standard method codec, the result
// interface, CallbackMethodResult, and the lenient argument readers that every host
// handler uses.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

namespace engine {

// The answer side of one method call. Exactly one of success/error/notImplemented
// is delivered; later calls are ignored.
class MethodResult {
 public:
  virtual ~MethodResult() = default;
  virtual void success(const EncodableValue& result = EncodableValue()) = 0;
  virtual void error(const std::string& code, const std::string& message = {},
                     const EncodableValue& details = EncodableValue()) = 0;
  virtual void notImplemented() = 0;
};

// A result whose three outcomes call optional callbacks; used when the host calls
// the app (or the app calls the host) and wants to hear the answer.
class CallbackMethodResult : public MethodResult {
 public:
  using SuccessFn = std::function<void(const EncodableValue* result)>;  // nullptr for a null answer
  using ErrorFn = std::function<void(const std::string& code, const std::string& message,
                                     const EncodableValue* details)>;
  using NotImplementedFn = std::function<void()>;

  CallbackMethodResult(SuccessFn onSuccess, ErrorFn onError, NotImplementedFn onNotImplemented)
      : onSuccess_(std::move(onSuccess)), onError_(std::move(onError)),
        onNotImplemented_(std::move(onNotImplemented)) {}

  void success(const EncodableValue& result) override {
    if (onSuccess_) onSuccess_(result.isNull() ? nullptr : &result);
  }
  void error(const std::string& code, const std::string& message, const EncodableValue& details) override {
    if (onError_) onError_(code, message, details.isNull() ? nullptr : &details);
  }
  void notImplemented() override {
    if (onNotImplemented_) onNotImplemented_();
  }

 private:
  SuccessFn onSuccess_;
  ErrorFn onError_;
  NotImplementedFn onNotImplemented_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);
  // Releases the handler this channel installed; calls that arrive afterwards are
  // answered "not implemented". A newer channel of the same name on the same
  // messenger keeps its own handler.
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }

  // Installs (or with an empty handler removes) the handler for incoming calls.
  // A result that is dropped without an answer answers "not implemented".
  void setMethodCallHandler(MethodCallHandler handler);

  // Sends a call; returns at once. The answer reaches `result` on a later turn of
  // the event loop, or is dropped when `result` is null.
  void invokeMethod(const std::string& method, EncodableValue arguments = EncodableValue(),
                    std::unique_ptr<MethodResult> result = nullptr);

 private:
  BinaryMessenger& messenger_;
  std::weak_ptr<const void> messengerAlive_;
  std::string name_;
  // Owned here; the messenger's entry only refers to it, so releasing the channel
  // releases the handler without touching an entry a newer channel may own.
  std::shared_ptr<const MethodCallHandler> handler_;
};

// ---- lenient readers of map arguments ----
// A missing key or a value of another kind gives the default; `map` may be null
// (the call's argument was not a map).
const EncodableValue* FindArg(const EncodableMap* map, const std::string& key);
bool GetBoolArg(const EncodableMap* map, const std::string& key, bool def);
// An int32; the low 32 bits of an int64; anything else (a double too) gives `def`.
int32_t GetIntArg(const EncodableMap* map, const std::string& key, int32_t def);
// An int32 or int64 as 64 bits; anything else gives `def`.
int64_t GetInt64Arg(const EncodableMap* map, const std::string& key, int64_t def);
// A double, int32 or int64 as a double; anything else gives `def`.
double GetNumberArg(const EncodableMap* map, const std::string& key, double def);
std::string GetStringArg(const EncodableMap* map, const std::string& key, const std::string& def);
// A byte list; anything else gives an empty vector.
std::vector<uint8_t> GetBytesArg(const EncodableMap* map, const std::string& key);

// Text conversion between the codec's UTF-8 and the UTF-16 of the toolkit (QString).
// Utf8ToWide: up to the first zero byte; invalid sequences become U+FFFD.
QString Utf8ToWide(const std::string& utf8);
// WideToUtf8: up to the first zero or 32767 UTF-16 units; an unpaired surrogate
// (or any other invalid unit) gives an empty string.
std::string WideToUtf8(const QString& wide);

}  // namespace engine
