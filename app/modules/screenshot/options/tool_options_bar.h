#pragma once
// The option bar of one annotation tool, in the option frame: the tool's controls
// left to right and, for the tools that paint in colour, a separator and the palette.
// It shows the style it is given and reports what the user picks; the owner stores
// the change and calls setState again.
//
// Differences between the two places (OptionVariant): the hatch glyph; the tip of the
// mosaic size dot ("马赛克大小" on the page, "粗细" in the pin window); the italic and
// outline letters ("I" and "A" are set in Georgia only in the pin window). In both the
// outline dot of the shape tool turns black when the shape is filled, so that it stays
// visible on an unselected white button.

#include "app/modules/screenshot/options/option_controls.h"
#include "app/modules/screenshot/options/option_values.h"
#include "engine/encodable_value.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace app::screenshot {

struct OptionBarState {
  AnnotationTool tool = AnnotationTool::none;
  bool dark = false;
  AnnotationStyle style;
  bool arrowOpen = false, fontOpen = false, sizeOpen = false;
  QString fontLabel = QStringLiteral("默认");
};

struct OptionBarCallbacks {
  // A picked value, with the style map's key and kind: the bool keys, "paintColor" as a
  // 64-bit ARGB integer, and "moreColors" with true from the more-colour button.
  std::function<void(const std::string& key, const engine::EncodableValue& value)> onStyle;
  // A wheel notch over a size dot: the width key and the vertical distance (positive
  // towards the user). See scrolledWidth().
  std::function<void(const std::string& key, double dy)> onScroll;
  // A wheel notch over the size box. See scrolledFontSize().
  std::function<void(double dy)> onFontSizeScroll;
  std::function<void()> onToggleArrow, onToggleFont, onToggleSize;
  HoverTipFn onHoverTip;
};

class ToolOptionsBar : public QWidget {
 public:
  ToolOptionsBar(OptionVariant variant, OptionBarCallbacks callbacks, QWidget* parent = nullptr);

  // Rebuilds the controls when the tool or the theme changed, else updates them in place.
  void setState(const OptionBarState& state);
  const OptionBarState& state() const { return state_; }

  // The controls the owner places menus under; null when the tool has none.
  ArrowDropdownButton* arrowButton() const { return arrow_; }
  TextCombo* fontCombo() const { return fontCombo_; }
  TextCombo* sizeCombo() const { return sizeCombo_; }
  MoreColorButton* moreColorButton() const { return more_; }
  // The option button with a hover label (size dots included); null when not shown.
  OptionButton* buttonWithLabel(const QString& label) const;
  const std::vector<ColorSwatch*>& swatches() const { return swatches_; }

 private:
  void rebuild();
  void refresh();
  OptionButton* addButton(const QString& label, OptionButton::GlyphFn glyph,
                          std::function<bool(const OptionBarState&)> selected, std::function<void()> tap);
  void addSizeDot(const WidthSetting& setting, const QString& label);
  void addPalette();
  void addSeparator();

  OptionVariant variant_;
  OptionBarCallbacks cb_;
  OptionBarState state_;
  bool built_ = false;
  QWidget* frame_ = nullptr;
  QWidget* row_ = nullptr;
  std::vector<std::function<void(const OptionBarState&)>> refreshers_;
  std::vector<std::pair<QString, OptionButton*>> labelled_;
  std::vector<ColorSwatch*> swatches_;
  ArrowDropdownButton* arrow_ = nullptr;
  TextCombo* fontCombo_ = nullptr;
  TextCombo* sizeCombo_ = nullptr;
  MoreColorButton* more_ = nullptr;
};

// A style map as the pin window holds it, read leniently: numbers as doubles (a bool
// as 1 or 0), bools as themselves (a number as "not 0"), "paintColor" as ARGB and
// anything missing or of another kind as the default.
AnnotationStyle optionStyleFromMap(const engine::EncodableMap& map);

}  // namespace app::screenshot
