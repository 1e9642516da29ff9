#pragma once
// A segmented tab strip: one cell per item in a rounded container, the cells whose
// value is in the selection highlighted. It keeps no selection of its own: a tap
// reports the new selection through changed(), and the owner passes the selection it
// wants shown back with setSelected(). A tap shows an ink ripple on the tapped cell.

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

namespace app::widgets {

class InkRipple;

struct AppTabItem {
  QString value;
  QString label;
};

class AppTab : public QWidget {
  Q_OBJECT
 public:
  AppTab(QList<AppTabItem> items, QSet<QString> selected, bool allowEmpty = false, QWidget* parent = nullptr);

  // The selection a tap on `value` gives: empty when empty selections are allowed and
  // `value` is selected; otherwise `value` alone.
  static QSet<QString> selectionAfterTap(const QSet<QString>& selected, const QString& value, bool allowEmpty);

  void setSelected(const QSet<QString>& selected);
  const QSet<QString>& selected() const { return selected_; }
  const QList<AppTabItem>& items() const { return items_; }
  bool allowEmpty() const { return allowEmpty_; }

  // The rectangle of the cell at `index` in widget coordinates (for tests and owners
  // that anchor pop-ups on a cell).
  QRectF cellRect(int index) const;
  // The ink ripple over the cell at `index`.
  InkRipple* ripple(int index) const { return cells_[index].ripple; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void changed(const QSet<QString>& selection);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Cell {
    qreal progress = 0;  // 0: not selected, 1: selected (animated between)
    QVariantAnimation* animation = nullptr;
    InkRipple* ripple = nullptr;
  };

  QFont cellFont(qreal progress) const;
  qreal cellHeight() const;
  int cellAt(QPointF pos) const;
  void animateTo(int index, qreal target);
  // Puts each cell's ripple over its cell / gives the ripples the theme's ink.
  void placeRipples();
  void tintRipples();

  QList<AppTabItem> items_;
  QSet<QString> selected_;
  bool allowEmpty_;
  std::vector<Cell> cells_;
  int pressed_ = -1;
};

}  // namespace app::widgets
