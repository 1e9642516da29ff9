#pragma once
// The option bar of the annotate page (the settings of the chosen tool, below or above
// the tool row) and its menus: the arrow styles, the font families and the font sizes
// (with the layer that closes the text menus on a press elsewhere), and the
// more-colours dialog.

#include <QStringList>

class QWidget;

namespace app::screenshot {

class AnnotatePage;
class ArrowStylePanel;
class FontListPanel;
class FontSizePanel;
class ToolOptionsBar;
struct ToolbarPlacement;

class AnnotateOptionMenus {
 public:
  explicit AnnotateOptionMenus(AnnotatePage& page);

  // Makes the option bar (hidden and closed to the pointer until the page is ready).
  void build();

  ToolOptionsBar* optionBar() const { return optionBar_; }
  QWidget* arrowMenu() const { return arrowMenu_; }
  QWidget* fontMenu() const { return fontMenu_; }
  QWidget* sizeMenu() const { return sizeMenu_; }
  QWidget* moreColorsDialog() const { return moreColors_; }
  const QStringList& fonts() const { return fonts_; }

  // The bar shows the tool's settings and the open menus; the page is laid out anew.
  void refresh();
  // Puts the bar and the open menus in place for the tool row at `toolbar`.
  void place(const ToolbarPlacement& toolbar);
  void closeArrowMenu() { arrowOpen_ = false; }
  // Closes the font and size menus without a refresh.
  void markTextMenusClosed() { fontOpen_ = sizeOpen_ = false; }
  void closeTextMenus();
  void openMoreColors();

 private:
  void layoutMenus();
  void loadFonts();

  AnnotatePage& page_;
  ToolOptionsBar* optionBar_ = nullptr;
  QWidget* arrowMenu_ = nullptr;
  ArrowStylePanel* arrowPanel_ = nullptr;
  QWidget* menuBarrier_ = nullptr;
  QWidget* fontMenu_ = nullptr;
  FontListPanel* fontPanel_ = nullptr;
  QWidget* sizeMenu_ = nullptr;
  FontSizePanel* sizePanel_ = nullptr;
  QWidget* moreColors_ = nullptr;
  bool arrowOpen_ = false, fontOpen_ = false, sizeOpen_ = false;
  bool toolbarAbove_ = false;
  double optionsTop_ = 0;
  QStringList fonts_;
  bool fontsRequested_ = false;
};

}  // namespace app::screenshot
