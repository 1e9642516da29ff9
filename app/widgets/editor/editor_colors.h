#pragma once
// Text and background colours: applying one to the selection (or removing it), the
// colours the toolbar buttons show for the caret, and the colour grid with the recent
// colours, the standard colours, the palette, "更多颜色…" and "默认（清除颜色）".

#include <QColor>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/core/editor/recent_colors.h"

namespace app::widgets::editor {

using app::editor::Argb;
using app::editor::ColorKind;

// Removes every colour of the kind from the selected text and, when `color` is given,
// gives it that colour: one undoable step. At a caret, the text typed next takes it.
// A given colour is remembered in `recent` (none: it is not remembered).
void applyColor(QTextEdit& editor, ColorKind kind, std::optional<Argb> color, app::editor::RecentColors* recent);

struct CaretColors {
  std::optional<Argb> text;
  std::optional<Argb> background;
  bool operator==(const CaretColors&) const = default;
};
// The colours of the character before the caret (the first one at a block start).
CaretColors colorsAt(const QTextCursor& extent);

// The grid of one kind (248 wide). `close` gets a colour (Argb as uint), the text
// "clear", or nothing (the custom dialog's "确定" applied its colour itself).
class ColorGrid : public QWidget {
  Q_OBJECT
 public:
  ColorGrid(const std::vector<Argb>& recent, std::function<void(const QVariant&)> close,
            std::function<void(QWidget* anchor)> openCustom, QWidget* parent = nullptr);
};

// The custom colour panel: a saturation/value area for the current hue, a swatch and a
// hue slider, the hex field, "取消" and "确定". It starts from black.
class CustomColorPanel : public QWidget {
  Q_OBJECT
 public:
  CustomColorPanel(std::function<void(std::optional<Argb>)> done, QWidget* parent = nullptr);
  QColor color() const { return color_; }
  void setHexText(const QString& text);

 private:
  void setColor(const QColor& color, bool fromHex);
  QColor color_ = Qt::black;
  QLineEdit* hex_ = nullptr;
  QWidget* area_ = nullptr;
  QWidget* hue_ = nullptr;
  QWidget* swatch_ = nullptr;
  int hueValue_ = 0;
};

}  // namespace app::widgets::editor
