#pragma once
// How the updater's errors and questions reach the user: one line on the standard error
// for silent runs (and when there is no display), a message box otherwise.

#include <QString>
#include <memory>

class QMessageBox;

namespace updater {

class Reporter {
 public:
  // `boxes`: message boxes may be shown (not silent, a display and a QApplication exist).
  explicit Reporter(bool boxes) : boxes_(boxes) {}
  virtual ~Reporter() = default;

  // Reports an error: a box titled "栖木工作台 更新" with the error icon, or one line on
  // the standard error. Returns when the user closed the box.
  virtual void fail(const QString& message);
  // The Yes/No/Cancel question: 0 for Yes, 1 for No, 2 otherwise. Without boxes: 2.
  virtual int choose(const QString& title, const QString& text);
  bool boxes() const { return boxes_; }

 private:
  bool boxes_;
};

// The boxes as shown (QApplication needed).
std::unique_ptr<QMessageBox> makeErrorBox(const QString& message);
std::unique_ptr<QMessageBox> makeQuestionBox(const QString& title, const QString& text);

void printOut(const QString& line);  // one line on the standard output
void printErr(const QString& line);  // one line on the standard error

}  // namespace updater
