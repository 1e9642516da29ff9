#include "app/widgets/popup/menu_action.h"

#include <QDebug>
#include <QPointer>

#include "app/core/database/write_refused.h"
#include "app/core/foundation/error_hooks.h"
#include "common/futures.h"

namespace app::widgets {

namespace {

// A write refused because a row it names went meanwhile is an expected outcome (the
// action has told the user): one plain line. Anything else is a fault, with its stack.
void printFailure(const QString& tag) {
  try {
    throw;
  } catch (const db::WriteRefused& e) {
    qDebug().noquote() << tag + QStringLiteral(" 未写入: ") + QString::fromUtf8(e.what());
  } catch (...) {
    qDebug().noquote() << tag + QStringLiteral(" 异常: ") + describeCurrentException() + QLatin1Char('\n') +
                              captureStackTrace(1);
  }
}

}  // namespace

QFuture<void> runMenuAction(const QString& tag, const std::function<QFuture<void>()>& action, QObject* guard,
                            std::function<void()> done) {
  QFuture<void> started;
  try {
    started = action();
  } catch (...) {
    printFailure(tag);
    started = QtFuture::makeReadyFuture();
  }
  auto finished = vorlenta::futures::makePromise<void>();
  QPointer<QObject> alive(guard);
  const bool guarded = guard != nullptr;
  vorlenta::futures::whenDone(started, [tag, alive, guarded, done = std::move(done), finished](QFuture<void> f) {
    try {
      vorlenta::futures::takeResult(f);
    } catch (...) {
      printFailure(tag);
    }
    if (done && (!guarded || alive)) done();
    vorlenta::futures::resolve(finished);
  });
  return finished->future();
}

}  // namespace app::widgets
