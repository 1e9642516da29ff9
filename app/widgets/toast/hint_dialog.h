#pragma once
// A modal message with one confirming button: the shared dialog card titled "提示"
// with the message and a filled "确定", over the window. The button, a tap outside
// the card and Escape close it. Its width is hintDialogWidthFor the window's width.

#include <QFuture>
#include <QString>

#include "app/widgets/dialogs/dialog_parts.h"

namespace app::widgets {

class HintDialog : public ModalOverlay {
  Q_OBJECT

 public:
  HintDialog(QWidget* context, const QString& message);

  QPushButton* confirmButton() const { return confirm_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPushButton* confirm_;
  bool pressedOutside_ = false;
};

// Opens the hint dialog over `context`'s window; the future completes when it closes
// (at once when there is no window).
QFuture<void> showHintDialog(QWidget* context, const QString& message);

}  // namespace app::widgets
