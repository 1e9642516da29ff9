#pragma once
// The rules behind the image toolbar: when it may stand above the selected image, what
// its rotate button stores, and the arithmetic of its size menu (the width and height
// fields keep the picture's aspect ratio; only the width is ever committed, as a
// fraction of the available width). Lengths are logical pixels.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace app::editor {

// True when either rectangle is unknown; otherwise when the two overlap and the toolbar
// (its bottom 10 above the image) does not stick out above the top of the view.
bool imageToolbarShouldShow(std::optional<QRectF> image, std::optional<QRectF> view, double toolbarHeight);

// The rotation after one press of the counter-clockwise button: a quarter turn less,
// 0..3 (0 gives 3).
int rotatedCounterClockwise(int currentTurns);

// The size menu's starting display size: the stored fraction of W, or the natural size
// rule, or W (and square) when no natural size is known. W is 400 and H is W when not
// above 0.
QSizeF sizeMenuDisplaySize(std::optional<double> widthPercent, std::optional<QSizeF> natural, double availableWidth,
                           double availableHeight);
// The ratio width / height the fields keep: the natural one, else the display one; none
// when neither has a height above 0.
std::optional<double> sizeMenuAspect(std::optional<QSizeF> natural, QSizeF display);
// The other field's number after one field changed to `text`; none when the text is not
// a number above 0 or there is no aspect.
std::optional<int> sizeMenuOtherField(const QString& text, bool widthChanged, std::optional<double> aspect);
// The fraction the width field commits: its number / W limited to 0.05..1.0; none when
// the field does not hold a number above 0 or W is not above 0.
std::optional<double> sizeMenuCommitFraction(const QString& widthText, double availableWidth);
// A preset percentage p of the natural width (or of the display width when the natural
// size is unknown), as a fraction of W limited to 0.05..1.0.
std::optional<double> sizeMenuPresetFraction(int percent, std::optional<QSizeF> natural, double displayWidth,
                                             double availableWidth);

}  // namespace app::editor
