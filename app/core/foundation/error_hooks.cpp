/*
 * Catches Qt messages, uncaught exceptions and std::terminate, and sends them to stderr and the
 * debug log. Qt messages run through a chain of message handlers, each of which remembers the one
 * it replaced; other errors run through a single platform hook that can wrap its predecessor in
 * the same way. The terminate handler feeds that platform hook before the process aborts. The
 * console handlers have to be installed before the log handlers, because the console's platform
 * hook does not call the one it replaces.
 */
#include "app/core/foundation/error_hooks.h"

#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "app/core/foundation/debug_log.h"

namespace app {
namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}

PlatformErrorHook& platformHook() {
  static PlatformErrorHook hook;
  return hook;
}

QtMessageHandler gPrevBeforeConsole = nullptr;
QtMessageHandler gPrevBeforeLog = nullptr;
std::terminate_handler gPrevTerminate = nullptr;
// Per thread, so that one thread busy logging does not keep another thread's errors out of the
// log.
thread_local bool tInLogHook = false;

QString demangle(const char* name) {
  if (!name) return QStringLiteral("unknown exception");
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the raw name is used.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

// The types are named one by one because Qt's enum values are not in order of severity: QtInfoMsg
// has the highest.
bool isToolkitError(QtMsgType type) {
  return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

QString kindLabel(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return QStringLiteral("QtDebugMsg");
    case QtInfoMsg: return QStringLiteral("QtInfoMsg");
    case QtWarningMsg: return QStringLiteral("QtWarningMsg");
    case QtCriticalMsg: return QStringLiteral("QtCriticalMsg");
    case QtFatalMsg: return QStringLiteral("QtFatalMsg");
  }
  return QStringLiteral("QtMsg");
}

// Where the message came from: "file:line (function)" when Qt recorded it; for a
// fatal message the stack.
QString messageOrigin(QtMsgType type, const QMessageLogContext& ctx) {
  QString where;
  // Qt leaves the file empty in release builds unless QT_MESSAGELOGCONTEXT is defined.
  if (ctx.file) {
    where = QString::fromUtf8(ctx.file) + QLatin1Char(':') + QString::number(ctx.line);
    if (ctx.function) where += QStringLiteral(" (") + QString::fromUtf8(ctx.function) + QLatin1Char(')');
  }
  // Qt aborts once the handler returns from a fatal message, so the stack has to be taken now.
  if (type == QtFatalMsg) {
    if (!where.isEmpty()) where += QLatin1Char('\n');
    where += captureStackTrace(3);
  }
  return where;
}

void passOn(QtMessageHandler prev, QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (prev) {
    prev(type, ctx, msg);
    return;
  }
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, ctx, msg).toLocal8Bit().constData());
}

// Toolkit errors end here and are not passed on, so they are printed once; other messages go to
// the previous handler.
void consoleMessageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (!isToolkitError(type)) {
    passOn(gPrevBeforeConsole, type, ctx, msg);
    return;
  }
  QString text = QStringLiteral("===== QT ERROR =====\n") + kindLabel(type) + QStringLiteral(": ") + msg;
  const QString where = messageOrigin(type, ctx);
  if (!where.isEmpty()) text += QLatin1Char('\n') + where;
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  // A warning raised while logging must not loop back into the log.
  if (isToolkitError(type) && !tInLogHook) {
    tInLogHook = true;
    QString line = QStringLiteral("[ERROR] ") + kindLabel(type) + QStringLiteral(": ") + msg;
    const QString where = messageOrigin(type, ctx);
    if (!where.isEmpty()) line += QLatin1Char('\n') + where;
    dlog(line);
    tInLogHook = false;
  }
  // Passed on even when logging was skipped, so a warning raised inside dlog still reaches the
  // console.
  passOn(gPrevBeforeLog, type, ctx, msg);
}

void onTerminate() {
  static std::atomic<bool> entered{false};
  // Only the first entry reports. A second thread, or a terminate raised by the reporting itself,
  // goes straight to the end.
  if (!entered.exchange(true)) {
    QString error = QStringLiteral("std::terminate called without an active exception");
    if (std::current_exception()) {
      try {
        std::rethrow_exception(std::current_exception());
      } catch (...) {
        error = describeCurrentException();
      }
    }
    reportPlatformError(error, captureStackTrace(1));
  }
  // The check against onTerminate avoids endless recursion. abort covers a missing previous
  // handler or one that returns, as a terminate handler must not return.
  if (gPrevTerminate && gPrevTerminate != &onTerminate) gPrevTerminate();
  std::abort();
}

// Both installers call this. Setting the handler twice would record onTerminate as its own
// predecessor.
void installTerminateHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gPrevTerminate = std::set_terminate(&onTerminate); });
}

}  // namespace

PlatformErrorHook setPlatformErrorHook(PlatformErrorHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex());
  PlatformErrorHook prev = std::move(platformHook());
  platformHook() = std::move(hook);
  return prev;
}

bool reportPlatformError(const QString& error, const QString& stack) {
  PlatformErrorHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    // The hook is copied and then run without the lock, so it may itself call setPlatformErrorHook
    // without a deadlock.
    hook = platformHook();
  }
  if (!hook) return false;
  try {
    return hook(error, stack);
  } catch (...) {
    // A hook that throws counts as not handling the error. The exception must not escape, since
    // onTerminate calls this too.
    return false;
  }
}

void installConsoleErrorHandlers() {
  static std::once_flag once;
  // A second installation would make the handler its own predecessor and passOn would recurse
  // without end.
  std::call_once(once, [] {
    gPrevBeforeConsole = qInstallMessageHandler(&consoleMessageHandler);
    setPlatformErrorHook([](const QString& error, const QString& stack) {
      const QString text = QStringLiteral("===== PLATFORM ERROR =====\n") + error + QLatin1Char('\n') + stack;
      std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
      std::fflush(stderr);
      return true;
    });
    installTerminateHandlerOnce();
  });
}

void installErrorLogHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    gPrevBeforeLog = qInstallMessageHandler(&logMessageHandler);
    // The hook needs its predecessor, which is known only once setPlatformErrorHook returns. The
    // shared slot is captured first and filled afterwards.
    auto prev = std::make_shared<PlatformErrorHook>();
    *prev = setPlatformErrorHook([prev](const QString& error, const QString& stack) {
      dlog(QStringLiteral("[ERROR] PlatformDispatcher.onError: ") + error + QLatin1Char('\n') + stack);
      return *prev ? (*prev)(error, stack) : false;
    });
    installTerminateHandlerOnce();
  });
}

void runInRootZone(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    // The stack is already unwound to this catch block, so the trace shows the caller of `fn`, not
    // the place of the throw.
    logRootZoneError(describeCurrentException(), captureStackTrace(1));
  }
}

void logRootZoneError(const QString& error, const QString& stack) {
  dlog(QStringLiteral("[ERROR] root zone error: ") + error + QLatin1Char('\n') + stack);
}

QString describeCurrentException() {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return QStringLiteral("no exception");
  try {
    // Rethrowing gives access to the exception's type; typeid on the reference then names the
    // dynamic class, not just std::exception.
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
  } catch (...) {
    // The type is null for an exception that did not come from C++, which demangle turns into
    // "unknown exception".
    const std::type_info* t = abi::__cxa_current_exception_type();
    return demangle(t ? t->name() : nullptr);
  }
}

QString captureStackTrace(int skipFrames) {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, n);
  QString out;
  if (!symbols) return out;
  // Frame 0 is this function, hence the + 1. With skipFrames = 1 the output starts at frame 2,
  // which is numbered #0. At most 64 frames are captured.
  for (int i = skipFrames + 1; i < n; ++i) {
    if (!out.isEmpty()) out += QLatin1Char('\n');
    out += QStringLiteral("#%1 ").arg(i - skipFrames - 1) + QString::fromUtf8(symbols[i]);
  }
  // backtrace_symbols returns one allocated block, so the single strings must not be freed.
  std::free(symbols);
  return out;
}

}  // namespace app
