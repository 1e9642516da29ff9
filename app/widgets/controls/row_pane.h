#pragma once
// A pane in a row of panes (a page's sidebar, list and detail side by side). Its own
// width is `preferred`. Where the row is narrower than the panes' own widths, the row's
// layout takes width from the panes that are wider than their least (a pane whose least
// is its own width keeps it), down to `least` or what its content needs, where that is
// more. A row narrower than the panes' least widths is laid out at them, for the page
// around it to scroll. A pane that does not grow is at most `preferred` wide; one that
// grows takes what the row has over (give it the row's stretch).

#include <QWidget>

namespace app::widgets {

struct PaneWidth {
  int least = 0;
  int preferred = 0;
  bool grows = false;
};

class RowPane : public QWidget {
 public:
  explicit RowPane(PaneWidth width, QWidget* parent = nullptr);
  const PaneWidth& paneWidth() const { return width_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  PaneWidth width_;
};

}  // namespace app::widgets
