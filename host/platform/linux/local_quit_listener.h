#pragma once
// Quit requests on Linux: a per-user local socket "vorlenta-quit-request-<uid>" in
// $XDG_RUNTIME_DIR (when that is unset, in "run" below the data folder, a folder of mode
// 0700 that only this user can enter), mode 0600, on
// which a process of the same user writes kQuitRequestLine; and SIGTERM/SIGINT,
// routed through a self-pipe. Connections of another user are refused (the socket's
// mode, and its peer's uid checked on accept).
//
// Neither waits for the GUI thread's event loop: the socket is served by a thread of
// the listener's own and the self-pipe by one thread for the process, and each request
// reaches the GUI thread as an event of high priority. A loop kept busy by posted work
// (even one pass of posted events that never ends, which keeps socket notifiers and
// timers from ever being looked at) takes it with the next posted event.

#include <QObject>
#include <QString>
#include <memory>

#include "host/platform/quit_request_listener.h"

namespace host::platform {

inline constexpr char kQuitRequestLine[] = "quit\n";
inline constexpr char kQuitRequestAnswer[] = "ok\n";

class LocalQuitRequestListener : public QObject, public QuitRequestListener {
 public:
  LocalQuitRequestListener();
  ~LocalQuitRequestListener() override;

  // The folder of the socket and its full path for the current user and environment;
  // empty when there is none.
  static QString socketFolder();
  static QString socketPath();

  bool start(Callback onRequest) override;

 protected:
  void customEvent(QEvent* event) override;

 private:
  class SocketThread;

  Callback callback_;
  std::unique_ptr<SocketThread> socketThread_;
  QString socketPath_;
  unsigned long socketInode_ = 0;
};

}  // namespace host::platform
