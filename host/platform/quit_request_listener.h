#pragma once
// Quit requests from outside the program: another process of the same user asks
// the running host to quit (on Linux a per-user local socket), or the process gets
// a termination signal (SIGTERM, SIGINT). Each request reaches the callback on the
// GUI thread; the host runs its quit sequence from there.

#include <functional>
#include <memory>
#include <string>

namespace host::platform {

enum class QuitRequestSource { LocalRequest, Signal };

class QuitRequestListener {
 public:
  using Callback = std::function<void(QuitRequestSource source)>;
  virtual ~QuitRequestListener() = default;
  // Starts listening. False when the local endpoint could not be set up (another
  // running host holds it, or the folder is unusable); signals are routed anyway.
  virtual bool start(Callback onRequest) = 0;
  // The host's quit sequence is under way and its wait has turned once more (or the
  // app said it is still saving): a process that asks how the quit stands (the updater
  // before it ends the program by force) sees it progress.
  virtual void reportQuitProgress() {}
};

std::unique_ptr<QuitRequestListener> createQuitRequestListener();

}  // namespace host::platform
