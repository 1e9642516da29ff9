#pragma once
// Byte-level messaging between the host and one engine.
//
// All sends, deliveries and replies happen on the GUI thread and are queued: a send
// returns at once, the peer's handler runs on a later turn of the event loop, and
// the reply comes back on a later turn again. Messages on one channel arrive in the
// order they were sent. A message to a channel that has no handler is answered with
// an empty reply (the method codec's "not implemented"). A reply whose sender has
// been destroyed is dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

using Bytes = std::vector<uint8_t>;
using BinaryReply = std::function<void(const Bytes& reply)>;
using BinaryMessageHandler = std::function<void(const Bytes& message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // `reply` may be empty when no answer is wanted.
  virtual void send(const std::string& channel, Bytes message, BinaryReply reply = nullptr) = 0;
  // An empty handler removes the channel's handler.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
  // Expires when the messenger object itself is destroyed (also while one of its
  // deliveries is still running), so that channels that outlive it leave it alone.
  virtual std::weak_ptr<const void> lifetime() const = 0;
};

// A pair of connected messengers: what one side sends is delivered to the other.
// Each side can be closed on its own (its engine went away): its handlers are
// removed, replies meant for it are dropped, and messages sent to it are answered
// as not implemented.
class MessengerLink {
 public:
  MessengerLink();
  ~MessengerLink();
  MessengerLink(const MessengerLink&) = delete;
  MessengerLink& operator=(const MessengerLink&) = delete;

  BinaryMessenger& hostSide();
  BinaryMessenger& engineSide();
  void closeHostSide();
  void closeEngineSide();

 private:
  struct State;
  class Endpoint;
  std::shared_ptr<State> state_;
  std::unique_ptr<Endpoint> host_;
  std::unique_ptr<Endpoint> engine_;
};

// Runs `fn` on a later turn of the GUI event loop (in posting order).
void postToGuiThread(std::function<void()> fn);

}  // namespace engine
