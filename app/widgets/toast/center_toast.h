#pragma once
// A short message shown over the whole window for 2 seconds that goes away by itself.
// Every call shows a toast of its own (toasts shown close together lie on top of each
// other, the newest on top); there is no queue and no animation.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

namespace app::widgets {

inline constexpr int kCenterToastDurationMs = 2000;

// Where a toast's centre goes in an overlay of the given size whose top-left is
// `origin`: the anchor point held 218 px from the left and right edges and 68 px from
// the top and bottom edges; the overlay's centre when there is no anchor point.
QPointF centerToastPosition(std::optional<QPointF> anchor, const QPointF& origin, const QSizeF& overlaySize);

// The point a toast asked for from `context` hangs on: the centre of the context's
// box, or of its nearest ancestor's box, in window coordinates; none when no box is
// laid out.
std::optional<QPointF> centerToastAnchorOf(const QWidget* context);

// The size of the toast that shows `message` in `overlay`.
QSize centerToastSize(const QString& message, const QWidget* overlay);

// The toast itself: the message centred in the body style on a rounded box, in the
// theme of its window; it takes no input.
class CenterToast : public QWidget {
  Q_OBJECT

 public:
  CenterToast(const QString& message, QWidget* overlay);

  QString message() const { return message_; }
  // Sizes the toast for the overlay's width and puts its centre at `center`.
  void placeAt(const QPointF& center);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize sizeFor(int maxWidth) const;

  QString message_;
};

// Shows a toast in `context`'s window and returns at once. `anchorCenter` (window
// coordinates) replaces the centre of the context's box.
void showCenterToast(QWidget* context, const QString& message, std::optional<QPointF> anchorCenter = std::nullopt);

}  // namespace app::widgets
