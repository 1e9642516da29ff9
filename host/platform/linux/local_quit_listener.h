#pragma once
// Quit requests on Linux: a per-user local socket "vorlenta-quit-request-<uid>" in
// $XDG_RUNTIME_DIR (when that is unset, in "run" below the data folder, a folder of mode
// 0700 that only this user can enter), mode 0600, on
// which a process of the same user writes kQuitRequestLine (or asks how the quit
// stands, common/quit_request.h); and SIGTERM/SIGINT,
// routed through a self-pipe. Connections of another user are refused (the socket's
// mode, and its peer's uid checked on accept).
//
// Neither waits for the GUI thread's event loop: the socket is served by a thread of
// the listener's own and the self-pipe by one thread for the process, and each request
// reaches the GUI thread as an event of high priority. A loop kept busy by posted work
// (even one pass of posted events that never ends, which keeps socket notifiers and
// timers from ever being looked at) takes it with the next posted event.
//
// From the moment a quit is asked for (a request line or a signal) the status line
// answers that the program is quitting, and it does so for as long as the listener
// lives: its owner keeps it until the program's last exit step.
//
// Finding who holds the socket and putting one's own in its place is one step among
// this user's hosts, under a lock on "<socket path>.lock" beside it (two hosts that start
// at once end with one socket, of one of them); so is removing it when the listener
// goes, which removes only the socket file it made itself.
//
// A socket held by a host that answers is left to it. One whose holder does not answer
// (a host whose process is still being torn down keeps it until its end) is tried again
// by the socket's thread for kHeldRetryMs; start() then answers true, and the socket is
// served once it has been taken.

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "common/quit_request.h"
#include "host/platform/quit_request_listener.h"

namespace host::platform {

inline constexpr const char* kQuitRequestLine = vorlenta::quit_request::kRequestLine;
inline constexpr const char* kQuitRequestAnswer = vorlenta::quit_request::kRequestAnswer;

class LocalQuitRequestListener : public QObject, public QuitRequestListener {
 public:
  LocalQuitRequestListener();
  ~LocalQuitRequestListener() override;

  // The folder of the socket and its full path for the current user and environment;
  // empty when there is none.
  static QString socketFolder();
  static QString socketPath();

  // How long a socket whose holder does not answer is tried again.
  static constexpr int kHeldRetryMs = 5000;

  bool start(Callback onRequest) override;
  void reportQuitProgress() override;
  // A quit was asked for (a request line or a signal): from now on the status line
  // answers that the program is quitting, whatever the GUI thread is doing. Called on
  // the thread that took the request.
  void quitAsked();

 protected:
  void customEvent(QEvent* event) override;

 private:
  class SocketThread;

  Callback callback_;
  std::unique_ptr<SocketThread> socketThread_;
  // Read by the socket's thread for the status answer.
  std::atomic<bool> quitting_{false};
  std::atomic<quint64> quitCount_{0};
};

}  // namespace host::platform
