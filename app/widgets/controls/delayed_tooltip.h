#pragma once
// A tooltip that shows its widget's toolTip() text after a delay of our choosing,
// instead of the toolkit's own wake-up delay. The pointer entering the widget starts
// the delay; leaving it or pressing a button cancels a pending tip and hides a shown
// one. The toolkit's own tooltip event of the widget is swallowed, so only this one
// shows. The text is read when the tip shows, so setToolTip() may change it later.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace app::widgets {

class DelayedToolTip : public QObject {
  Q_OBJECT
 public:
  // Installs itself on `target` (and is owned by it).
  DelayedToolTip(QWidget* target, int delayMs);

  int delayMs() const { return delayMs_; }
  void setDelayMs(int ms) { delayMs_ = ms; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void arm(QPoint globalPos);
  void cancel();
  void show();

  QPointer<QWidget> target_;
  int delayMs_;
  QTimer timer_;
  QPoint globalPos_;
  bool shown_ = false;
};

// Gives `target` a tooltip `text` shown after `delayMs`; answers the helper (owned by
// the widget).
DelayedToolTip* setDelayedToolTip(QWidget* target, const QString& text, int delayMs);

}  // namespace app::widgets
