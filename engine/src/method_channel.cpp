/*
 * Carries method calls in both directions over a BinaryMessenger and reads the arguments they
 * bring. An incoming message is decoded and handed to the installed handler with a result object,
 * which encodes the answer as an envelope and sends it through the messenger's reply. An outgoing
 * call is encoded and sent, and its reply envelope is decoded into one of the three outcomes of
 * the caller's result. Installing a handler and sending a call both check the messenger's lifetime
 * token first, because the channel holds only a reference to it. The argument readers build on
 * FindArg, and two converters bridge UTF-8 and QString.
 */
#include "engine/method_channel.h"

namespace engine {
namespace {

// Answers one incoming call through the messenger's reply; answers "not
// implemented" when the handler let it go without answering.
class ReplyMethodResult : public MethodResult {
 public:
  explicit ReplyMethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
  ~ReplyMethodResult() override {
    if (!done_) send(StandardMethodCodec::encodeNotImplemented());
  }
  void success(const EncodableValue& result) override { send(StandardMethodCodec::encodeSuccessEnvelope(result)); }
  void error(const std::string& code, const std::string& message, const EncodableValue& details) override {
    send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
  }
  void notImplemented() override { send(StandardMethodCodec::encodeNotImplemented()); }

 private:
  void send(const Bytes& b) {
    if (done_) return;
    // Set before the reply runs, so a second answer given from inside the reply callback is
    // ignored as well.
    done_ = true;
    if (reply_) reply_(b);
  }
  BinaryReply reply_;
  bool done_ = false;
};

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), messengerAlive_(messenger.lifetime()), name_(std::move(name)) {}

MethodChannel::~MethodChannel() = default;

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (messengerAlive_.expired()) return;
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    handler_.reset();
    return;
  }
  handler_ = std::make_shared<const MethodCallHandler>(std::move(handler));
  // The messenger's entry can outlive the channel, so it holds a weak pointer: once the channel is
  // destroyed, the lock below fails instead of reaching a freed handler.
  std::weak_ptr<const MethodCallHandler> weak = handler_;
  messenger_.setMessageHandler(name_, [weak](const Bytes& message, BinaryReply reply) {
    // Created before the checks below: an early return destroys it, and its destructor answers if
    // nothing else did.
    auto result = std::make_unique<ReplyMethodResult>(std::move(reply));
    // Held for the whole call: the handler may release its own channel.
    const std::shared_ptr<const MethodCallHandler> handler = weak.lock();
    if (!handler) return;  // the channel is gone: "not implemented"
    auto decoded = StandardMethodCodec::decodeMethodCall(message);
    if (!decoded) {
      result->error("bad_args", "malformed method call: " + decoded.error.message, EncodableValue());
      return;
    }
    (*handler)(*decoded.value, std::move(result));
  });
}

void MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments,
                                 std::unique_ptr<MethodResult> result) {
  if (messengerAlive_.expired()) return;  // the engine is gone: nothing to deliver to
  Bytes message = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
  if (!result) {
    messenger_.send(name_, std::move(message), nullptr);
    return;
  }
  // The reply callback must be copyable, which a captured unique_ptr would prevent, so ownership
  // moves to a shared pointer.
  std::shared_ptr<MethodResult> shared(std::move(result));
  messenger_.send(name_, std::move(message), [shared](const Bytes& reply) {
    // An empty reply, which the messenger delivers when the peer has no handler, decodes as
    // NotImplemented and not as an error.
    auto env = StandardMethodCodec::decodeEnvelope(reply);
    if (!env) {
      shared->error("malformed_reply", env.error.message);
      return;
    }
    switch (env.value->kind) {
      case MethodEnvelope::Kind::Success:
        shared->success(env.value->result);
        break;
      case MethodEnvelope::Kind::Error:
        shared->error(env.value->error.code, env.value->error.message, env.value->error.details);
        break;
      case MethodEnvelope::Kind::NotImplemented:
        shared->notImplemented();
        break;
    }
  });
}

const EncodableValue* FindArg(const EncodableMap* map, const std::string& key) {
  if (!map) return nullptr;
  // Only string keys can match, since values of different types never compare equal. The returned
  // pointer refers into the map and is valid only as long as that entry.
  auto it = map->find(EncodableValue(key));
  return it == map->end() ? nullptr : &it->second;
}

bool GetBoolArg(const EncodableMap* map, const std::string& key, bool def) {
  const EncodableValue* v = FindArg(map, key);
  if (v)
    if (auto* b = v->getIf<bool>()) return *b;
  return def;
}

int32_t GetIntArg(const EncodableMap* map, const std::string& key, int32_t def) {
  const EncodableValue* v = FindArg(map, key);
  if (!v) return def;
  if (auto* i = v->getIf<int32_t>()) return *i;
  // Going through unsigned types keeps just the low half: 4294967301 (2^32 + 5) gives 5, and
  // 2147483648 gives -2147483648.
  if (auto* l = v->getIf<int64_t>()) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*l)));
  return def;
}

int64_t GetInt64Arg(const EncodableMap* map, const std::string& key, int64_t def) {
  const EncodableValue* v = FindArg(map, key);
  return v ? v->longValue(def) : def;
}

double GetNumberArg(const EncodableMap* map, const std::string& key, double def) {
  const EncodableValue* v = FindArg(map, key);
  if (!v) return def;
  if (auto* d = v->getIf<double>()) return *d;
  if (auto* i = v->getIf<int32_t>()) return *i;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (auto* l = v->getIf<int64_t>()) return static_cast<double>(*l);
  return def;
}

std::string GetStringArg(const EncodableMap* map, const std::string& key, const std::string& def) {
  const EncodableValue* v = FindArg(map, key);
  if (v)
    if (auto* s = v->getIf<std::string>()) return *s;
  return def;
}

std::vector<uint8_t> GetBytesArg(const EncodableMap* map, const std::string& key) {
  const EncodableValue* v = FindArg(map, key);
  if (v)
    if (auto* b = v->getIf<std::vector<uint8_t>>()) return *b;
  return {};
}

QString Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const size_t zero = utf8.find('\0');
  const size_t n = zero == std::string::npos ? utf8.size() : zero;
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(n));
}

std::string WideToUtf8(const QString& wide) {
  qsizetype n = 0;
  const qsizetype limit = std::min<qsizetype>(wide.size(), 32767);
  while (n < limit && wide.at(n).unicode() != 0) ++n;
  // Reject unpaired surrogates: the conversion must fail as a whole.
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = wide.at(i).unicode();
    if (QChar::isHighSurrogate(c)) {
      // A pair split by the 32767 limit counts as unpaired: a high surrogate at index 32766 has
      // its partner outside n, so the whole text gives an empty string.
      if (i + 1 >= n || !QChar::isLowSurrogate(wide.at(i + 1).unicode())) return {};
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return {};
    }
  }
  const QByteArray bytes = wide.left(n).toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace engine
