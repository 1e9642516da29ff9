/*
 * Delivers errors and questions either as a terminal line or as a modal message box, depending on
 * the flag the Reporter was built with. The two make functions only build a box; fail and choose
 * run it with exec, which blocks until the user closes it.
 */
#include "tools/updater/report.h"

#include <QMessageBox>
#include <cstdio>

#include "tools/updater/options.h"

namespace updater {

void printOut(const QString& line) {
  // The QByteArray from toUtf8 is a temporary that lives until the end of this statement, long
  // enough for fputs.
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

void printErr(const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
  std::fflush(stderr);
}

std::unique_ptr<QMessageBox> makeErrorBox(const QString& message) {
  return std::make_unique<QMessageBox>(QMessageBox::Critical, kProductTitle + QStringLiteral(" 更新"), message,
                                       QMessageBox::Ok);
}

std::unique_ptr<QMessageBox> makeQuestionBox(const QString& title, const QString& text) {
  return std::make_unique<QMessageBox>(QMessageBox::Question, title, text,
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void Reporter::fail(const QString& message) {
  if (!boxes_) {
    printErr(message);
    return;
  }
  makeErrorBox(message)->exec();
}

int Reporter::choose(const QString& title, const QString& text) {
  // Nobody can answer without boxes, so the caller gets the same 2 as for Cancel.
  if (!boxes_) return 2;
  const int answer = makeQuestionBox(title, text)->exec();
  if (answer == QMessageBox::Yes) return 0;
  if (answer == QMessageBox::No) return 1;
  return 2;
}

}  // namespace updater
