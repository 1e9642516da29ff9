#pragma once
// Quit requests on Linux: a per-user local socket "vorlenta-quit-request-<uid>" in
// $XDG_RUNTIME_DIR (the system temporary folder when that is unset), mode 0600, on
// which a process of the same user writes kQuitRequestLine; and SIGTERM/SIGINT,
// routed through a self-pipe onto the GUI thread. Connections of another user are
// refused (the socket's mode, and its peer's uid checked on accept).

#include <QObject>
#include <QString>
#include <memory>

#include "host/platform/quit_request_listener.h"

class QLocalServer;
class QLocalSocket;

namespace host::platform {

inline constexpr char kQuitRequestLine[] = "quit\n";
inline constexpr char kQuitRequestAnswer[] = "ok\n";

class LocalQuitRequestListener : public QObject, public QuitRequestListener {
 public:
  LocalQuitRequestListener();
  ~LocalQuitRequestListener() override;

  // Full path of the socket for the current user and environment.
  static QString socketPath();

  bool start(Callback onRequest) override;

 private:
  void onConnection();
  void onReadable(QLocalSocket* socket);

  Callback callback_;
  QLocalServer* server_ = nullptr;
  QString socketPath_;
  unsigned long socketInode_ = 0;
};

}  // namespace host::platform
