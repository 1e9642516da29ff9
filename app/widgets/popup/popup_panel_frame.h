#pragma once
// The rounded panel drawn around popup content: background, a 1 px border, the
// corner radius and one soft shadow. The content is kept inside the border and
// clipped to the rounded corners.

#include <QColor>
#include <QPointF>
#include <QWidget>

namespace app::widgets {

struct PanelShadow {
  QPointF offset;
  qreal blur = 0;
  QColor color;
};

struct PanelLook {
  QColor background;
  QColor border;
  qreal radius = 8;
  PanelShadow shadow;
};

class PopupPanelFrame : public QWidget {
  Q_OBJECT

 public:
  PopupPanelFrame(const PanelLook& look, QWidget* parent = nullptr);

  // Puts `content` inside the border (the frame takes ownership).
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  const PanelLook& look() const { return look_; }
  void setLook(const PanelLook& look);

  // The standard panel the popup layer draws around content: the theme's menu
  // background and faint (outline) border, radius 8, a shadow 8 px down with blur 24.
  static PanelLook standardLook(bool isDark);
  // The default soft shadow colour of panels for the theme.
  static QColor shadowColor(bool isDark);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Theme colours of the look follow a change of the theme (their counterparts).
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void clipContent();

  PanelLook look_;
  QWidget* content_ = nullptr;
};

// The soft shadow under a surface raised `elevation` px above its background: black,
// half the elevation down, blurred over two and a half times the elevation.
PanelShadow elevationShadow(qreal elevation);

// Gives `widget` the drop shadow of `shadow` (none when its blur and offset are zero).
void applyPanelShadow(QWidget* widget, const PanelShadow& shadow);

}  // namespace app::widgets
