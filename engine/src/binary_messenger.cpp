#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <map>

namespace engine {

void postToGuiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

struct MessengerLink::State {
  struct Side {
    bool open = true;
    std::map<std::string, BinaryMessageHandler> handlers;
  };
  Side sides[2];
};

class MessengerLink::Endpoint : public BinaryMessenger {
 public:
  Endpoint(std::weak_ptr<State> state, int self) : state_(std::move(state)), self_(self) {}

  void send(const std::string& channel, Bytes message, BinaryReply reply) override {
    std::weak_ptr<State> weak = state_;
    const int self = self_;
    const int peer = 1 - self_;
    // Payloads travel behind shared pointers: a large byte list is not copied on its way.
    auto payload = std::make_shared<const Bytes>(std::move(message));
    auto replyFn = std::make_shared<const BinaryReply>(std::move(reply));
    postToGuiThread([weak, self, peer, channel, payload, replyFn] {
      auto state = weak.lock();
      if (!state || !state->sides[self].open) return;  // the sender is gone
      // The reply travels back on a later turn, and only while the sender lives.
      BinaryReply deliverReply = [weak, self, replyFn](const Bytes& answer) {
        if (!*replyFn) return;
        auto answerPtr = std::make_shared<const Bytes>(answer);
        postToGuiThread([weak, self, replyFn, answerPtr] {
          auto st = weak.lock();
          if (!st || !st->sides[self].open) return;
          (*replyFn)(*answerPtr);
        });
      };
      auto& side = state->sides[peer];
      auto it = side.open ? side.handlers.find(channel) : side.handlers.end();
      if (it == side.handlers.end() || !it->second) {
        deliverReply(Bytes{});
        return;
      }
      BinaryMessageHandler handler = it->second;  // a handler may replace itself
      handler(*payload, deliverReply);
    });
  }

  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    auto state = state_.lock();
    if (!state) return;
    auto& side = state->sides[self_];
    if (!side.open) return;
    if (handler)
      side.handlers[channel] = std::move(handler);
    else
      side.handlers.erase(channel);
  }

  // Tied to this endpoint, not to the shared state: a delivery in progress keeps
  // the state alive, but the endpoint itself may already be gone with its link.
  std::weak_ptr<const void> lifetime() const override { return token_; }

 private:
  std::weak_ptr<State> state_;
  int self_;
  std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

MessengerLink::MessengerLink()
    : state_(std::make_shared<State>()),
      host_(std::make_unique<Endpoint>(state_, 0)),
      engine_(std::make_unique<Endpoint>(state_, 1)) {}

MessengerLink::~MessengerLink() {
  closeHostSide();
  closeEngineSide();
}

BinaryMessenger& MessengerLink::hostSide() { return *host_; }
BinaryMessenger& MessengerLink::engineSide() { return *engine_; }

void MessengerLink::closeHostSide() {
  state_->sides[0].open = false;
  // Handlers may own objects that refer back to us: release them outside the map.
  auto handlers = std::move(state_->sides[0].handlers);
  state_->sides[0].handlers.clear();
}

void MessengerLink::closeEngineSide() {
  state_->sides[1].open = false;
  auto handlers = std::move(state_->sides[1].handlers);
  state_->sides[1].handlers.clear();
}

}  // namespace engine
