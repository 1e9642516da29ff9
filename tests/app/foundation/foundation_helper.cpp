// A second process for the foundation tests.
//   foundation_helper guard <port>   runs the single-instance guard on <port> and
//                                    prints SECOND (another instance was woken) or
//                                    FIRST (this process runs on); exit code 0.
//   foundation_helper throw          installs the error hooks and lets an exception
//                                    escape an event handler.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/core/foundation/error_hooks.h"
#include "app/core/foundation/single_instance_guard.h"

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "guard") == 0) {
    app::SingleInstanceGuard guard(static_cast<quint16>(std::atoi(argv[2])));
    guard.ensure([] { std::printf("WAKE\n"); },
                 [](bool first) {
                   std::printf(first ? "FIRST\n" : "SECOND\n");
                   std::fflush(stdout);
                   QCoreApplication::exit(0);
                 });
    return QCoreApplication::exec();
  }
  if (argc >= 2 && std::strcmp(argv[1], "throw") == 0) {
    app::installConsoleErrorHandlers();
    app::installErrorLogHandlers();
    QTimer::singleShot(0, [] { throw std::runtime_error("thrown from a timer"); });
    return QCoreApplication::exec();
  }
  std::fprintf(stderr, "usage: foundation_helper guard <port> | throw\n");
  return 2;
}
