#pragma once
// One line of text that scrolls when it is wider than its box: it holds the start for
// 2 s, moves left at 40 px/s until its end is visible, holds 2 s and starts again. A
// text that fits is shown still, cut with an ellipsis only when it does not fit and
// animations are off. The text is rendered once into a pixmap; each step only shifts
// it. The widget wakes only when the text is due to move by one device pixel (and
// once at the end of each hold), so it costs next to nothing between steps.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "app/modules/home/topbar/topbar_logic.h"

namespace app::home {

class MarqueeText : public QWidget {
  Q_OBJECT
 public:
  MarqueeText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setStyle(const QFont& font, const QColor& color);
  void setAnimationsEnabled(bool enabled);
  QString text() const { return text_; }

  bool animating() const { return running_; }
  const MarqueeTiming& timing() const { return timing_; }
  // The position in the running cycle (ms), and setting it (tests, the benchmark).
  int currentTimeMs() const;
  void setCurrentTimeMs(int ms);
  double textWidth() const { return measuredText_; }
  // The current shift of the text to the left.
  double offset() const;
  // Paints so far (tests and the benchmark).
  int paintCount() const { return paints_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void measure(int boxWidth);
  void start();
  void stop();
  void step();
  void restyle();
  double naturalWidth() const;

  QString text_;
  QFont font_;
  QColor color_;
  bool animationsEnabled_ = true;
  double measuredText_ = 0;
  double measuredBox_ = 0;
  MarqueeTiming timing_;
  bool running_ = false;
  QElapsedTimer clock_;
  qint64 timeBase_ = 0;  // clock time at which the current cycle began
  QTimer stepTimer_;
  QPixmap rendered_;
  int lastDevicePx_ = -1;
  int paints_ = 0;
};

}  // namespace app::home
