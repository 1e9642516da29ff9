#pragma once
// An entry of a page's category list (reminders, documents, phrases): glyph, name, and
// a count badge that gives way to "⋯" while hovered; a tap selects it, "⋯" asks for its
// menu, and a draggable entry can be dropped on another.

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace app::widgets {

class CategoryTile : public QWidget {
  Q_OBJECT
 public:
  CategoryTile(const QString& id, const std::optional<QString>& icon, const QString& name, bool hasMenu,
               bool draggable, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  const QString& name() const { return name_; }
  int count() const { return count_; }
  void setCount(int count);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // The image carried while dragging: by default the tile as shown (pointer over it);
  // with `resting` the tile as it looks without the pointer (count badge, no hover
  // fill) on a transparent surface. Either is carried at 85 % opacity.
  void setRestingDragImage(bool resting) { restingDragImage_ = resting; }
  QPixmap dragImage();
  QSize sizeHint() const override { return {300, 36}; }

 signals:
  void tapped(const QString& id);
  void menuRequested(const QString& id, QWidget* anchor);
  void dropped(const QString& dragged, const QString& target);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QRect trailingRect() const;
  QString id_;
  std::optional<QString> icon_;
  QString name_;
  bool hasMenu_;
  bool draggable_;
  int count_ = 0;
  bool selected_ = false;
  bool hovered_ = false;
  bool dragging_ = false;
  QPoint pressPos_;
  bool pressed_ = false;
  bool restingDragImage_ = false;
};

}  // namespace app::widgets
