#pragma once
// The drop-down panels of the option bars: the arrow styles, the installed fonts and
// the quick text sizes. The font and size panels are scrolling lists that paint only
// the rows in view, so a long font list costs nothing until it is scrolled.

#include "app/modules/screenshot/model/ann_elements.h"

#include <QAbstractScrollArea>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::widgets {
class PopupPanelFrame;
}

namespace app::screenshot {

// The option bars' frame: the app's menu panel with square corners, a 1 px line border
// and no shadow. The frame takes ownership of content.
app::widgets::PopupPanelFrame* optionFrame(QWidget* content, bool dark, QWidget* parent = nullptr);

// The four arrow styles in a column of 56 x 32 rows: line, solidThick, solidThin, hollow.
class ArrowStylePanel : public QWidget {
 public:
  ArrowStylePanel(ArrowStyle current, std::function<void(ArrowStyle)> onPick, QWidget* parent = nullptr);
  static constexpr ArrowStyle kOrder[4] = {ArrowStyle::line, ArrowStyle::solidThick, ArrowStyle::solidThin,
                                           ArrowStyle::hollow};
  void setCurrent(ArrowStyle style);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ArrowStyle current_;
  std::function<void(ArrowStyle)> onPick_;
};

// Rows of 32 px with 4 px above the first and below the last.
class OptionRowList : public QAbstractScrollArea {
 public:
  static constexpr int kRowHeight = 32;
  static constexpr int kPad = 4;

  OptionRowList(bool dark, QWidget* parent);
  virtual int rowCount() const = 0;
  int hoveredRow() const { return hovered_; }
  // The row under a point of the viewport, or -1.
  int rowAt(const QPoint& viewportPos) const;
  // Scrolls so that `row` is in view.
  void revealRow(int row);
  void refresh();

 protected:
  virtual void paintRow(QPainter& p, int row, const QRect& rowRect, bool hovered) const = 0;
  virtual void pickRow(int row) = 0;
  // Row box colours: the blue of the current row, the hover tint or nothing.
  QColor rowBackground(bool current, bool hovered) const;
  bool dark_;

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHovered(int row);
  int hovered_ = -1;
};

// "默认" and the installed families, each in its own family; 190 wide.
class FontListPanel : public OptionRowList {
 public:
  FontListPanel(bool dark, const QStringList& families, const std::optional<QString>& current,
                std::function<void(const std::optional<QString>&)> onPick, QWidget* parent = nullptr);
  void setFamilies(const QStringList& families);
  void setCurrent(const std::optional<QString>& current);
  int rowCount() const override { return int(families_.size()) + 1; }
  int currentRow() const;
  // The name a row shows, elided to the row.
  QString shownName(int row) const;

 protected:
  void paintRow(QPainter& p, int row, const QRect& rowRect, bool hovered) const override;
  void pickRow(int row) override;

 private:
  QFont rowFont(int row) const;
  QStringList families_;
  std::optional<QString> current_;
  std::function<void(const std::optional<QString>&)> onPick_;
};

// The fifteen quick sizes; 64 wide. A size not in the list marks no row.
class FontSizePanel : public OptionRowList {
 public:
  FontSizePanel(bool dark, int current, std::function<void(int)> onPick, QWidget* parent = nullptr);
  void setCurrent(int size);
  int rowCount() const override;
  int currentRow() const;

 protected:
  void paintRow(QPainter& p, int row, const QRect& rowRect, bool hovered) const override;
  void pickRow(int row) override;

 private:
  int current_;
  std::function<void(int)> onPick_;
};

}  // namespace app::screenshot
