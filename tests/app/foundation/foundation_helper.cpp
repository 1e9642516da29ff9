// A second process for the foundation tests.
//   foundation_helper guard <port> [stay] [nolock]
//                                    runs the single-instance guard on <port> and prints
//                                    SECOND (another instance runs) or FIRST (this process
//                                    is the instance); exit code 0. With "stay" a first
//                                    instance runs on and prints WAKE at each wake; with
//                                    "nolock" locking the data folder's instance lock fails with
//                                    ENOLCK (a file system without a lock service).
//   foundation_helper hold <port> silent|chatter
//                                    listens on 127.0.0.1:<port>, prints LISTENING, and
//                                    keeps each connection open, saying nothing or the
//                                    guard's own greeting; runs until ended.
//   foundation_helper squat <name> [once]
//                                    listens on the abstract local socket <name>, prints
//                                    LISTENING, and keeps each connection open saying
//                                    nothing; runs until ended. With "once" it closes the
//                                    first connection unanswered and ends (an instance on
//                                    its way out).
//   foundation_helper throw          installs the error hooks and lets an exception
//                                    escape an event handler.
#include <QCoreApplication>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/core/foundation/error_hooks.h"
#include "app/core/foundation/single_instance_guard.h"

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "guard") == 0) {
    bool stay = false;
    bool nolock = false;
    for (int i = 3; i < argc; ++i) {
      stay = stay || std::strcmp(argv[i], "stay") == 0;
      nolock = nolock || std::strcmp(argv[i], "nolock") == 0;
    }
    app::SingleInstanceGuard guard(static_cast<quint16>(std::atoi(argv[2])));
    if (nolock)
      guard.setFileLock([](int, int) {
        errno = ENOLCK;
        return -1;
      });
    guard.ensure(
        [] {
          std::printf("WAKE\n");
          std::fflush(stdout);
        },
        [stay](bool first) {
          std::printf(first ? "FIRST\n" : "SECOND\n");
          std::fflush(stdout);
          if (!first || !stay) QCoreApplication::exit(0);
        });
    return QCoreApplication::exec();
  }
  if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) {
    const bool chatter = std::strcmp(argv[3], "chatter") == 0;
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(std::atoi(argv[2])))) return 3;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* s = server.nextPendingConnection())
        if (chatter) s->write(app::SingleInstanceGuard::kGreeting);
    });
    std::printf("LISTENING\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
  }
  if (argc >= 3 && std::strcmp(argv[1], "squat") == 0) {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server.listen(QString::fromLocal8Bit(argv[2]))) return 3;
    const bool once = argc >= 4 && std::strcmp(argv[3], "once") == 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
      while (QLocalSocket* peer = server.nextPendingConnection()) {
        if (!once) continue;
        peer->abort();
        std::_Exit(0);
      }
    });
    std::printf("LISTENING\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
  }
  if (argc >= 2 && std::strcmp(argv[1], "throw") == 0) {
    app::installConsoleErrorHandlers();
    app::installErrorLogHandlers();
    QTimer::singleShot(0, [] { throw std::runtime_error("thrown from a timer"); });
    return QCoreApplication::exec();
  }
  std::fprintf(stderr, "usage: foundation_helper guard <port> [stay] [nolock] | hold <port> silent|chatter | squat <name> [once] | throw\n");
  return 2;
}
