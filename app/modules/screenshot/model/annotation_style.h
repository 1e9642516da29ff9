#pragma once
// The drawing settings of one annotate page, with their defaults. Each page starts
// from the defaults; nothing is stored.

#include "app/modules/screenshot/model/ann_elements.h"

#include <optional>

namespace app::screenshot {

struct AnnotationStyle {
  QRgb paintColor = 0xFFE53935;
  bool shapeFilled = false;
  bool shapeOval = false;
  double shapeStroke = 3;
  double arrowWidth = 3;
  ArrowStyle arrowStyle = ArrowStyle::solidThick;
  double penStroke = 3;
  double markerStroke = 12;
  int mosaicBlock = 10;
  bool mosaicSmudge = true;
  int eraserRadius = 6;
  bool eraserBox = false;
  bool textBold = false;
  bool textItalic = false;
  bool textStroke = false;
  std::optional<QString> textFontFamily;
  double textFontSize = 18;
};

}  // namespace app::screenshot
