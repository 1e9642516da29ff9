#pragma once
// The host's QApplication: an exception that escapes an event handler is caught at
// the event loop and handed to the engines' uncaught-error handlers (the app logs it
// and runs on). With no handler that takes it, the process ends as it would have.
#include <QApplication>

namespace host {

class HostApplication : public QApplication {
 public:
  HostApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace host
