#pragma once
// What the program prints to the debug console (the toolkit's message output) while an
// object of this class lives, from any thread.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace testutil {

class DebugConsole {
 public:
  DebugConsole() {
    {
      std::lock_guard<std::mutex> lock(mutex());
      lines().clear();
    }
    previous_ = qInstallMessageHandler(&collect);
  }
  ~DebugConsole() { qInstallMessageHandler(previous_); }
  DebugConsole(const DebugConsole&) = delete;
  DebugConsole& operator=(const DebugConsole&) = delete;
  // The messages so far, one after another, each followed by a line break.
  QString text() const {
    std::lock_guard<std::mutex> lock(mutex());
    QString out;
    for (const QString& l : lines()) out += l + QLatin1Char('\n');
    return out;
  }

 private:
  static void collect(QtMsgType, const QMessageLogContext&, const QString& msg) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().append(msg);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static QStringList& lines() {
    static QStringList l;
    return l;
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace testutil
