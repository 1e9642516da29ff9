#pragma once
// The pin toolbar window's state as plain data and rules: the start data and the
// annotate page's state messages, the wheel steps on size options, where a hover tip
// goes, and the measurement that gives the window's size, menu direction and region.
// All lengths are logical pixels unless marked physical.

#include "app/modules/screenshot/model/ann_elements.h"
#include "engine/encodable_value.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace app::screenshot {

inline constexpr double kPinToolRowWidth = 426;
inline constexpr double kPinToolRowHeight = 34;
inline constexpr double kPinToolbarGap = 8;

struct PinToolbarModel {
  bool isDark = false;
  AnnotationTool tool = AnnotationTool::none;
  bool canUndo = false, canRedo = false;
  engine::EncodableMap style = initialStyle();
  long long roomBelow = 1048576, roomRight = 1048576;  // physical
  double leftInset = 0;
  double tipLane = 34;
  bool menuAbove = false;
  bool stackAbove = false;
  double optionsHeight = 42;
  std::optional<QString> tipText;
  QRectF tipAnchor;
  ArrowStyle arrowStyle = ArrowStyle::solidThick;
  bool arrowOpen = false, fontOpen = false, sizeOpen = false;
  std::optional<QString> fontFamily;  // none: the default font
  double fontSize = 18;
  QStringList fonts;
  QString lastSignature;

  static engine::EncodableMap initialStyle();

  // `init` from the host. The last signature is cleared, so that a toolbar shown again
  // with the same layout still reports its size for the new place.
  void applyInit(const engine::EncodableMap& map);
  // `state` from the annotate page.
  void applyState(const engine::EncodableMap& map);
  void closePanels() { arrowOpen = fontOpen = sizeOpen = false; }
  // The paint colour of the local style (#E53935 when absent).
  QRgb paintColor() const;
  // A number of the local style (`def` when absent).
  double number(const char* key, double def) const;
  // The tip box for a right bound x (the tool row's right edge).
  QRectF tipRectFor(double x) const;
};

// One wheel step on a size option: the new value, or none for a key without steps.
std::optional<double> pinStyleWheelStep(const char* key, double value, double dy);

struct PinToolbarMeasure {
  double ratio = 1;  // the view's device pixel ratio
  // Laid-out boxes in window coordinates; none when absent.
  std::optional<QRectF> toolRow, options, panel;
};

struct PinToolbarResize {
  int w = 0, h = 0;  // physical
  bool menuAbove = false;
  double leftInset = 0;
  std::vector<QRectF> rgn;
  QString signature;
};

// One measurement pass: updates leftInset, menuAbove and optionsHeight in the model
// (`layoutChanged` tells whether the content must move) and answers the `resize` to
// send, or none when its signature equals the last one sent.
std::optional<PinToolbarResize> measurePinToolbar(PinToolbarModel& model, const PinToolbarMeasure& in,
                                                  bool* layoutChanged);

engine::EncodableMap resizeArgs(const PinToolbarResize& r);

}  // namespace app::screenshot
