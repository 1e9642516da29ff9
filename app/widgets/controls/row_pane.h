#pragma once
// A pane in a row of panes (a page's sidebar, list and detail side by side). Its own
// width is `preferred`; where the row is narrower than every pane's own width, the row's
// layout takes the width from the panes that are wider than their least (a pane whose
// least is its own width keeps it), down to `least`; a row narrower than every pane's
// least (or than what its content needs, where that is more) is laid out at the least widths, for the page around it to scroll. A pane that
// does not grow is at most `preferred` wide; one that grows takes what the row has over
// (give it the row's stretch). The pane's layout fills it with its content.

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
