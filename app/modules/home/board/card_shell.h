#pragma once
// HomeCardShell: the frame of one card on the home canvas. A rounded surface (radius
// 10; the canvas draws the shadow beneath it), a dashed accent border in edit mode,
// the title bar (the source's icon, the title, and the quiet icons "刷新" for folder
// and desktop cards and "⇅" for sources with sorting), and the body: the content inset
// by 8 at the left, right and bottom, with drag strips 8 px wide along the left, right
// and bottom edges. The title bar and the strips move the card outside edit mode.

#include "app/modules/home/data/home_types.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace app::widgets {
class FreeCardCursor;
}

namespace app::home {

// A small icon button of the title bar: a glyph (16 px text) or an SVG (18 px), quiet
// until hovered; over it the host shows the pointing hand (through `cursor`, if any).
class QuietIcon : public QAbstractButton {
  Q_OBJECT
 public:
  QuietIcon(const QString& glyph, const QString& svgPath, const QString& tooltip,
            std::function<void(QWidget* self)> action, widgets::FreeCardCursor* cursor = nullptr,
            QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QString glyph_;
  QString svg_;
  widgets::FreeCardCursor* cursor_;
  bool hovered_ = false;
};

class HomeCardShell : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    HomeSource source = HomeSource::doc;
    QString title;
    bool editing = false;
    std::function<void()> refresh;                  // folder and desktop cards only
    std::function<void(QWidget* anchor)> sort;      // sources with sorting
    widgets::FreeCardCursor* cursor = nullptr;      // the host's cursor; null: left alone
  };
  // Takes ownership of `content`.
  HomeCardShell(Fields fields, QWidget* content, QWidget* parent = nullptr);

  void setEditing(bool editing);
  bool editing() const { return fields_.editing; }
  QWidget* content() const { return content_; }
  QWidget* titleBar() const { return titleBar_; }
  QuietIcon* sortIcon() const { return sortIcon_; }
  QuietIcon* refreshIcon() const { return refreshIcon_; }
  QString title() const { return fields_.title; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Fields fields_;
  QWidget* titleBar_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* strips_[3] = {};
  QuietIcon* sortIcon_ = nullptr;
  QuietIcon* refreshIcon_ = nullptr;
};

// Paints the dashed edit border: 1.4 px strokes, dashes of 6 and gaps of 4 along a
// rounded rectangle (radius 10) inset by 0.7.
void paintDashedBorder(QPainter& painter, const QSizeF& size, const QColor& color);

}  // namespace app::home
