#pragma once
// A snack bar over the bottom of its parent: the message in at most three lines (the
// third ends in an ellipsis when the text is longer), hidden again after a few seconds;
// a message may ask for fewer lines and its own time. A new message replaces the one
// shown.

#include <QTimer>
#include <QWidget>

#include "app/widgets/theme/app_theme.h"

namespace app::widgets {

class SnackBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 3;
  static constexpr int kShowMs = 4000;
  static constexpr int kMaxWidth = 640;
  static constexpr int kMargin = 16;
  static constexpr int kPaddingH = 16;
  static constexpr int kPaddingV = 14;

  explicit SnackBar(QWidget* parent);
  void showMessage(const QString& text, int showMs = kShowMs, int maxLines = kMaxLines);
  const QString& message() const { return text_; }
  int maxLines() const { return maxLines_; }
  // How long the current message stays (ms).
  int showMs() const { return hideTimer_.interval(); }
  // The lines drawn for the current message and width.
  QStringList visibleLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFont font() const;
  void place();

  QString text_;
  int maxLines_ = kMaxLines;
  QTimer hideTimer_;
};

// The lines of `text` in `font` wrapped to `width`, at most `maxLines`; when the text
// needs more, the last line is elided with "…".
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace app::widgets
