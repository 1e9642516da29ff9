#pragma once
// The row of annotation tools and finishing actions (34 px high; 460 wide, 426 in pin
// mode). It only shows and reports: clicks go to the owner's callbacks, and the current
// tool and the undo and redo availability come from the owner. It can fade in when it
// is shown.

#include "app/modules/screenshot/model/ann_elements.h"
#include "common/clock.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace app::screenshot {

class ToolRow : public QWidget {
 public:
  enum class Kind { tool, undo, redo, exit, pin, save, copy, done, separator };
  struct Item {
    Kind kind;
    AnnotationTool tool = AnnotationTool::none;
    char16_t icon = 0;
    QString label;
    QRect box;
  };
  struct Callbacks {
    std::function<void(AnnotationTool)> onPickTool;
    std::function<void()> onUndo, onRedo, onExit, onPin, onSave, onCopy, onDone;
    // A label and the button's rectangle in window coordinates; none when the pointer left.
    std::function<void(const std::optional<QString>&, const QRect&)> onHoverTip;
  };

  ToolRow(bool pinMode, Callbacks callbacks, QWidget* parent = nullptr);

  void setState(AnnotationTool tool, bool canUndo, bool canRedo, bool dark);
  const std::vector<Item>& items() const { return items_; }
  // The row's items for a mode, laid out from x = 0.
  static std::vector<Item> layoutItems(bool pinMode);
  static int rowWidth(bool pinMode);

  QSize sizeHint() const override;

  // Fades in over `ms` each time the row is shown after having been hidden (0, the
  // default: it appears at once). The fade ends fully opaque.
  void setFadeIn(int ms);
  // The clock of the fade; null: the system clock.
  void setFadeClock(const vorlenta::Clock* clock) { clock_ = clock; }
  // The opacity the row paints with now.
  double opacity() const;
  bool fading() const { return fadeStart_ >= 0; }
  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int itemAt(const QPoint& p) const;
  bool enabled(const Item& item) const;
  void setHovered(int index);
  void paintMosaicGlyph(QPainter& p, const QRectF& box, bool selected) const;
  const vorlenta::Clock& clock() const { return clock_ ? *clock_ : vorlenta::Clock::system(); }
  void fadeFrame();

  bool pinMode_;
  Callbacks callbacks_;
  std::vector<Item> items_;
  AnnotationTool tool_ = AnnotationTool::none;
  bool canUndo_ = false, canRedo_ = false, dark_ = false;
  int hovered_ = -1;
  int fadeMs_ = 0;
  int64_t fadeStart_ = -1;  // clock time the fade began; -1: not fading
  const vorlenta::Clock* clock_ = nullptr;
  QTimer* fadeFrames_ = nullptr;
};

}  // namespace app::screenshot
