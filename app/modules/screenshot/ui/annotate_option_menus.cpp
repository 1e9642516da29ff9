/*
 * Runs the bar of tool settings on the page and the menus that open from it. The bar's callbacks
 * change the page's style or flip an open flag, then call for a refresh. refresh() hands tool,
 * style and flags to the bar and asks the page for a new layout; the page answers with place(),
 * which ends in layoutMenus(), where the flags become visible or hidden widgets. So a changed flag
 * shows on screen after the next refresh. Menus are made when first opened and then kept, and
 * build() has to run first, as refresh() and layoutMenus() do nothing without the bar.
 */
#include "app/modules/screenshot/ui/annotate_option_menus.h"

#include "app/modules/screenshot/model/style_map.h"
#include "app/modules/screenshot/model/toolbar_placement.h"
#include "app/modules/screenshot/options/option_panels.h"
#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/modules/screenshot/ui/hover_tip.h"
#include "app/modules/screenshot/ui/more_colors_dialog.h"
#include "app/widgets/popup/popup_panel_frame.h"

#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace app::screenshot {
namespace {

// A transparent layer over the page; a press on it runs `onPress` and goes no further.
class PressLayer : public QWidget {
 public:
  PressLayer(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // An accepted press does not travel on to the parent, so the press that closes a menu does not
    // also start a drawing on the page.
    event->accept();
    if (onPress_) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

}  // namespace

AnnotateOptionMenus::AnnotateOptionMenus(AnnotatePage& page) : page_(page) {}

void AnnotateOptionMenus::build() {
  OptionBarCallbacks oc;
  oc.onStyle = [this](const std::string& key, const engine::EncodableValue& value) { page_.applyToolbarStyle(key, value); };
  oc.onScroll = [this](const std::string& key, double dy) {
    const auto setting = widthSettingForKey(key);
    // Keys that stand for no width setting are ignored.
    if (!setting) return;
    applyStyleKey(page_.style_, key, engine::EncodableValue(scrolledWidth(*setting, widthValue(page_.style_, *setting), dy)));
    refresh();
    page_.update();
  };
  oc.onFontSizeScroll = [this](double dy) { page_.setTextFontSize(scrolledFontSize(page_.style_.textFontSize, dy)); };
  oc.onToggleArrow = [this] {
    arrowOpen_ = !arrowOpen_;
    refresh();
  };
  oc.onToggleFont = [this] {
    fontOpen_ = !fontOpen_;
    sizeOpen_ = false;
    // The answer may come at once or later: layoutMenus() builds the panel from fonts_, and a
    // later answer is pushed into the panel that exists by then.
    if (fontOpen_) loadFonts();
    refresh();
  };
  oc.onToggleSize = [this] {
    sizeOpen_ = !sizeOpen_;
    fontOpen_ = false;
    refresh();
  };
  oc.onHoverTip = [this](const std::optional<QString>& text, const QRect& box) { page_.onHoverTip(text, box); };
  optionBar_ = new ToolOptionsBar(OptionVariant::page, std::move(oc), &page_);
  optionBar_->setAttribute(Qt::WA_TransparentForMouseEvents, true);  // until ready
  optionBar_->hide();
}

void AnnotateOptionMenus::place(const ToolbarPlacement& t) {
  toolbarAbove_ = t.above;
  optionsTop_ = optionsTop(page_.size(), t);
  // A hidden bar is not moved; refresh() makes it visible before it asks for the layout, so it
  // gets its place then.
  if (optionBar_ && optionBar_->isVisible())
    optionBar_->move(int(optionsLeft(page_.size(), t, optionBar_->width())), int(optionsTop_));
  layoutMenus();
}

void AnnotateOptionMenus::refresh() {
  if (!optionBar_) return;
  OptionBarState st;
  st.tool = page_.tool_;
  st.style = page_.style_;
  st.arrowOpen = arrowOpen_;
  st.fontOpen = fontOpen_;
  st.sizeOpen = sizeOpen_;
  st.fontLabel = page_.style_.textFontFamily.value_or(QStringLiteral("默认"));
  optionBar_->setState(st);
  // Visibility and size come before the layout: place() skips a hidden bar and works out the left
  // edge from the bar's width.
  optionBar_->setVisible(page_.ready_ && page_.tool_ != AnnotationTool::none);
  optionBar_->adjustSize();
  page_.layoutToolbar();
}

void AnnotateOptionMenus::closeTextMenus() {
  fontOpen_ = sizeOpen_ = false;
  refresh();
}

void AnnotateOptionMenus::loadFonts() {
  // The host is asked once at most. An empty answer leaves the list as it was.
  if (fontsRequested_ || !page_.cb_.listFonts) return;
  fontsRequested_ = true;
  // This object is a member of the page, so a live page also means that `this` is still valid when
  // the answer arrives.
  QPointer<AnnotatePage> self(&page_);
  page_.cb_.listFonts([self, this](const QStringList& families) {
    if (!self || families.isEmpty()) return;
    fonts_ = families;
    if (fontPanel_) fontPanel_->setFamilies(families);
  });
}

void AnnotateOptionMenus::layoutMenus() {
  if (!optionBar_) return;
  const QRectF onScreen = selectionOnScreen(page_.size(), page_.in_.image.size(), page_.selection_);
  const ToolbarPlacement t = toolbarRect(page_.size(), onScreen);
  // toolbar, arrow menu, option bar, the layer under the text menus, font menu, size menu, tip
  const bool showArrow = page_.ready_ && arrowOpen_;
  // Raising puts a widget on top of its siblings, so the order of the raise() calls below is the
  // stacking order, bottom to top.
  if (showArrow && !arrowMenu_) {
    arrowPanel_ = new ArrowStylePanel(page_.style_.arrowStyle, [this](ArrowStyle s) {
      page_.style_.arrowStyle = s;
      arrowOpen_ = false;
      refresh();
    });
    arrowMenu_ = optionFrame(arrowPanel_, false, &page_);
  }
  if (arrowMenu_) {
    arrowPanel_->setCurrent(page_.style_.arrowStyle);
    arrowMenu_->adjustSize();
    arrowMenu_->move(int(std::round(t.rect.left() + 38)), int(arrowPanelTop(page_.size(), t, optionsTop_)));
    arrowMenu_->setVisible(showArrow);
    arrowMenu_->raise();
  }
  optionBar_->raise();
  // The text menus hang from the bar's combo boxes, so without a font combo there is nothing to
  // place them by and they stay hidden.
  const bool textMenu = page_.ready_ && (fontOpen_ || sizeOpen_) && optionBar_->fontCombo();
  if (textMenu && !menuBarrier_) menuBarrier_ = new PressLayer([this] { closeTextMenus(); }, &page_);
  // The layer covers the whole page and lies above the option bar. A press on a combo while its
  // menu is open therefore lands here and closes the menu, and does not reach the combo.
  if (menuBarrier_) {
    menuBarrier_->setGeometry(page_.rect());
    menuBarrier_->setVisible(textMenu);
    menuBarrier_->raise();
  }
  auto placeMenu = [&](QWidget* frame, QWidget* panel, TextCombo* combo, bool open) {
    if (!frame) return;
    frame->setVisible(open && textMenu);
    // A widget told to show stays invisible while its parent is hidden; the placing is skipped
    // then too.
    if (!frame->isVisible()) return;
    // The combo sits inside the bar, while the frame is a child of the page, so the box is taken
    // in page coordinates.
    const QRect box(combo->mapTo(&page_, QPoint(0, 0)), combo->size());
    // QRect::bottom() is the last row inside the box: top 100 and height 24 give 123, so the edge
    // below it is 124.
    const MenuLayout l = textPanelLayout(page_.size(), toolbarAbove_, optionsTop_, box.bottom() + 1);
    // The floor keeps the height from going negative: a layout height of 1 would give -1 and
    // becomes 0.
    panel->setFixedHeight(std::max(0, int(std::round(l.height)) - 2));
    frame->adjustSize();
    frame->move(box.left(), int(std::round(l.top)));
    frame->raise();
  };
  if (fontOpen_ && textMenu && !fontMenu_) {
    fontPanel_ = new FontListPanel(false, fonts_, page_.style_.textFontFamily, [this](const std::optional<QString>& f) {
      page_.style_.textFontFamily = f;
      closeTextMenus();
      page_.update();
    });
    fontMenu_ = optionFrame(fontPanel_, false, &page_);
  }
  if (sizeOpen_ && textMenu && !sizeMenu_) {
    sizePanel_ = new FontSizePanel(false, int(std::lround(page_.style_.textFontSize)), [this](int size) {
      // No refresh here, as setTextFontSize() ends with one, and that hides the menu.
      sizeOpen_ = false;
      page_.setTextFontSize(size);
    });
    sizeMenu_ = optionFrame(sizePanel_, false, &page_);
  }
  // The panels outlive a closing, so the marked entry is brought in line with the style at each
  // layout.
  if (fontPanel_) fontPanel_->setCurrent(page_.style_.textFontFamily);
  if (sizePanel_) sizePanel_->setCurrent(int(std::lround(page_.style_.textFontSize)));
  if (textMenu) {
    placeMenu(fontMenu_, fontPanel_, optionBar_->fontCombo(), fontOpen_);
    placeMenu(sizeMenu_, sizePanel_, optionBar_->sizeCombo(), sizeOpen_);
  } else {
    if (fontMenu_) fontMenu_->hide();
    if (sizeMenu_) sizeMenu_->hide();
  }
  if (page_.hoverTip_) page_.hoverTip_->raise();
  if (moreColors_) moreColors_->raise();
}

void AnnotateOptionMenus::openMoreColors() {
  if (moreColors_) return;
  QPointer<AnnotatePage> self(&page_);
  moreColors_ = MoreColorsDialog::open(&page_, page_.style_.paintColor, false, [self, this](std::optional<QRgb> color) {
    if (!self) return;
    // Clearing the pointer lets the dialog be opened again; while it is set, openMoreColors()
    // returns at once.
    moreColors_ = nullptr;
    self->setFocus(Qt::OtherFocusReason);
    if (!color) return;
    self->style_.paintColor = *color;
    refresh();
    self->update();
  });
}

}  // namespace app::screenshot
