#pragma once
// The editor's toolbar row: 31 entries in a fixed order (undo ... find and replace).
// Entries that do not fit move into a popup that a "more" button at the right end
// opens. How many show is first estimated from fixed widths and then measured after
// layout (app/core/editor/toolbar_layout.h). The row follows the caret: the header and
// font-size boxes show the caret's level and size, the colour buttons its colours, and
// undo and redo are enabled only when there is something to undo or redo.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/editor/recent_colors.h"
#include "app/core/editor/toolbar_layout.h"
#include "app/widgets/editor/editor_colors.h"

namespace app::widgets {
class AnchoredPopupStore;
class AppSelectBox;
}  // namespace app::widgets

namespace app::widgets::editor {

class RichTextEditor;

// Commands of entries that other parts of the editor own (emoji, link, image,
// attachment, find). An unset command does nothing.
struct ToolbarHooks {
  std::function<void(QWidget* anchor)> openEmoji;
  std::function<void(QWidget* anchor)> openLink;
  std::function<void()> insertImage;
  std::function<void()> insertAttachment;
  std::function<void()> openFind;
};

// An icon button of the row: a 22 px glyph in the theme's text colour (or an active
// colour), at 25 % when disabled.
class ToolbarButton : public QAbstractButton {
  Q_OBJECT
 public:
  ToolbarButton(char16_t icon, const QString& label, QWidget* parent = nullptr);
  void setActiveColor(std::optional<QColor> color);
  void setIconSize(int pixels);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t icon_;
  int iconSize_ = 22;
  std::optional<QColor> activeColor_;
};

class EditorToolbar : public QWidget {
  Q_OBJECT
 public:
  // `popups`: the popup list of the page the editor is on (none: menus do not open).
  EditorToolbar(RichTextEditor* editor, AnchoredPopupStore* popups, QWidget* parent = nullptr);

  void setHooks(ToolbarHooks hooks) { hooks_ = std::move(hooks); }
  // The recently used colours the colour grids show and picks go to (none: the grids
  // show no recent row and nothing is remembered); it must outlive the toolbar.
  void setRecentColors(app::editor::RecentColors* recent) { recent_ = recent; }

  // What the row shows now (for tests and the overflow popup).
  int visibleCount() const { return visibleCount_; }
  bool moreButtonShown() const;
  QWidget* entryView(int index) const { return views_[std::size_t(index)]; }
  // The width the row gives entry `index` when it shows it (known before it is shown).
  int entryWidth(int index) const { return laidOutWidth(views_[std::size_t(index)]); }
  QAbstractButton* moreButton() const { return more_; }
  // How often the row has been laid out, and whether a measurement (which may lay it
  // out again) is still to come: a row left alone settles with nothing pending.
  int layoutPasses() const { return layoutPasses_; }
  bool layoutPending() const { return measurePending_; }
  int shownHeaderLevel() const { return headerLevel_; }
  double shownFontSize() const { return fontSize_; }
  CaretColors shownColors() const { return colors_; }

  // Runs an entry's command as a press on it (the overflow popup does this; the anchor
  // of a dropdown is `anchor`, else the entry's own view).
  void runEntry(int index, QWidget* anchor = nullptr);
  // Opens the overflow popup at the "more" button.
  void openOverflow();

  // The list-style menu at `anchor` for `target` (none: the caret's block, and a
  // paragraph there becomes an ordered item first); `at` (window coordinates) places
  // it at that point instead of below the anchor.
  void openListStyleMenu(QWidget* anchor, std::optional<int> targetBlock = std::nullopt,
                         std::optional<QPointF> at = std::nullopt);

  // Follows the caret: header level, font size and colours.
  void syncToolbarState();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildEntries();
  QWidget* makeSelectBox(int index);
  void layoutRow();
  void measure(double maxWidth);
  static int laidOutWidth(const QWidget* view);
  void syncHistory();
  void openHeaderMenu(QWidget* anchor);
  void openFontSizeMenu(QWidget* anchor);
  void openMoreTextStyles(QWidget* anchor);
  void openAlignment(QWidget* anchor);
  void openIndent(QWidget* anchor);
  void openLineHeight(QWidget* anchor);
  void openColorPicker(QWidget* anchor, app::editor::ColorKind kind);
  void openCustomColor(QWidget* anchor, app::editor::ColorKind kind, const std::function<void(const QVariant&)>& closeGrid);
  void applyColorKind(app::editor::ColorKind kind, std::optional<app::editor::Argb> color);
  void runCommand(app::editor::ToolbarCommand command, QWidget* anchor);

  QPointer<RichTextEditor> editor_;
  QPointer<AnchoredPopupStore> popups_;
  ToolbarHooks hooks_;
  app::editor::RecentColors* recent_ = nullptr;
  std::vector<QWidget*> views_;
  QAbstractButton* more_ = nullptr;
  AppSelectBox* headerBox_ = nullptr;
  AppSelectBox* fontSizeBox_ = nullptr;
  ToolbarButton* undo_ = nullptr;
  ToolbarButton* redo_ = nullptr;
  ToolbarButton* textColor_ = nullptr;
  ToolbarButton* backgroundColor_ = nullptr;
  app::editor::ToolbarVisibleCount counter_;
  int visibleCount_ = 0;
  int layoutPasses_ = 0;
  bool measurePending_ = false;
  int headerLevel_ = 0;
  double fontSize_ = 15;
  CaretColors colors_;
};

}  // namespace app::widgets::editor
