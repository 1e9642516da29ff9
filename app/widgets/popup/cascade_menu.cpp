/*
 * Builds the main panel once from a table of rows and makes the choices' panel anew each time a
 * row is clicked. A click leads to openSub, which picks the panel's top and side, places both
 * panels and resizes the menu. The height first comes from an estimate by the number of choices;
 * heightFix_ holds resizeToContent as its callback, so the size can follow a measurement. The main
 * panel is reported to the popup's MenuAnchorInfo as the hanging part, so it can stay on the
 * anchor while the menu grows.
 */
#include "app/widgets/popup/cascade_menu.h"

#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/theme/theme_colors.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app::widgets {
namespace {

// The column has no parent yet; the layout makes it the parent of the rows, and the caller has to
// put it into a panel.
QWidget* column(const QList<QWidget*>& rows, int padding) {
  auto* w = new QWidget;
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, padding, 0, padding);
  lay->setSpacing(0);
  for (QWidget* r : rows) lay->addWidget(r);
  return w;
}

}  // namespace

QSize CascadeMenu::sizeFor(const CascadeMenuOptions& o, bool open, int subTop, qreal subHeight) {
  if (!open) return {o.mainWidth, o.closedHeight};
  // With the default options, a panel at 40 that is 130.5 high gives 180 + 5 + 200 = 385 by
  // max(150, 40 + 131) = 171. Rounding up keeps a fraction of a pixel from cutting the last row.
  return {o.mainWidth + o.gap + o.subWidth, std::max(o.closedHeight, subTop + int(std::ceil(subHeight)))};
}

CascadeMenu::CascadeMenu(QList<CascadeRow> rows, CascadeMenuOptions options, bool dark, std::function<void()> close,
                         QWidget* parent)
    : QWidget(parent),
      rows_(std::move(rows)),
      options_(std::move(options)),
      dark_(dark),
      close_(std::move(close)),
      heightFix_(this, [this] { resizeToContent(); }) {
  setObjectName(options_.key + QStringLiteral("Menu"));
  const QColor mark = options_.rowMarkColor.isValid()
                          ? options_.rowMarkColor
                          : ThemeColors::of(dark ? Brightness::dark : Brightness::light).textSecondary;
  QList<QWidget*> widgets;
  for (const CascadeRow& r : rows_) {
    auto* w = new MenuRow(MenuRow::captionFields(r.caption, r.value, QStringLiteral("▸")));
    w->setObjectName(options_.key + QStringLiteral("Row_") + r.kind);
    w->setAccessibleName(r.caption);
    w->setMarkColor(mark);
    // The kind is captured by value because r is only a reference of this loop.
    connect(w, &MenuRow::clicked, this, [this, kind = r.kind] { openSub(kind); });
    rowWidgets_.insert(r.kind, w);
    widgets << w;
  }
  MenuPanelShellOptions shell;
  shell.width = options_.mainWidth;
  shell.key = options_.key + QStringLiteral("Main");
  main_ = menuPanelShell(column(widgets, options_.mainPadding), dark, shell);
  // Has to come before resizeToContent and any openSub, which take the side panel's offset and the
  // menu's width from it.
  options_.mainWidth = main_->width();  // widened where a row needs more
  main_->setParent(this);
  main_->move(0, 0);
  resizeToContent();
}

// Gives the first row of that kind, or null. The pointer goes into rows_, which is not changed
// after construction.
const CascadeRow* CascadeMenu::rowOf(const QString& kind) const {
  for (const CascadeRow& r : rows_) {
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

void CascadeMenu::openSub(const QString& kind) {
  const CascadeRow* row = rowOf(kind);
  if (!row) return;
  // The old panel goes first, and sub_ is cleared so that nothing reads it while the new one is
  // built.
  delete sub_;
  sub_ = nullptr;
  // The row's top under the main panel's top, both as laid out.
  QWidget* rowWidget = rowWidgets_.value(kind);
  const int rowTop = rowWidget ? rowWidget->mapTo(main_, QPoint(0, 0)).y() : 0;
  subKind_ = kind;
  // Drops what was measured for the previous panel, so that the estimate below is for this row's
  // number of choices.
  heightFix_.resetSubPanelMeasure();
  const qreal estimate = heightFix_.subPanelH(int(row->choices.size()));
  subTop_ = options_.subTop ? options_.subTop(this, rowTop, estimate) : sidePanelTopFor(this, rowTop, int(estimate));

  QList<QWidget*> widgets;
  for (const CascadeChoice& c : row->choices) {
    auto* w = new MenuRow(c.text, c.current ? QStringLiteral("✓") : QString());
    if (!c.name.isEmpty()) w->setObjectName(c.name);
    w->setAccessibleName(c.text);
    connect(w, &MenuRow::clicked, this, [this, choose = c.choose] {
      // The action runs before the close callback, and either may be empty.
      if (choose) choose();
      if (close_) close_();
    });
    widgets << w;
  }
  MenuPanelShellOptions shell;
  shell.width = options_.subWidth;
  shell.key = options_.key + QStringLiteral("Sub_") + kind;
  sub_ = menuPanelShell(column(widgets, options_.subPadding), dark_, shell);
  // The widened width is kept: if a panel grew from 200 to 230, the next one opened asks for 230.
  options_.subWidth = sub_->width();  // widened where a choice needs more
  sub_->setParent(this);
  // The preferred side when the choices fit there in the popup's room, else the side
  // that has room; the main panel is what hangs on the anchor.
  const SidePanelSide side =
      sidePanelSideFor(main_, options_.subWidth, options_.gap,
                       options_.choicesOnLeft ? SidePanelSide::left : SidePanelSide::right);
  if (side == SidePanelSide::left) {
    sub_->move(0, subTop_);
    // With widths 180 and 200 and a gap of 5, the main panel moves to 205 here; on the other side
    // the choices start at 185.
    main_->move(options_.subWidth + options_.gap, 0);
  } else {
    main_->move(0, 0);
    sub_->move(options_.mainWidth + options_.gap, subTop_);
  }
  sub_->adjustSize();
  // A child added to a parent that is already visible stays hidden until it is shown.
  sub_->show();
  heightFix_.setSubPanel(sub_);
  // Sizes the menu with the height known so far, before the panel is measured.
  resizeToContent();
  heightFix_.measureSubPanel();
}

QList<QAbstractButton*> CascadeMenu::subOptions() const {
  return sub_ ? sub_->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
}

void CascadeMenu::resizeToContent() {
  const CascadeRow* row = sub_ ? rowOf(subKind_) : nullptr;
  // Without an open panel the height is 0 and sizeFor gives the closed size.
  const qreal subHeight = row ? heightFix_.subPanelH(int(row->choices.size())) : 0;
  QSize size = sizeFor(options_, row != nullptr, subTop_, subHeight);
  // Never shorter than the main panel's rows, whatever height the options give.
  if (main_) size.setHeight(std::max(size.height(), main_->sizeHint().height()));
  setFixedSize(size);
  // Runs after the panels were moved, since the part is read from the main panel's present
  // position. Outside a popup there is nothing to tell.
  if (MenuAnchorInfo* info = main_ ? MenuAnchorInfo::maybeOf(this) : nullptr)
    info->setHangingPart(QRect(main_->mapTo(info, QPoint(0, 0)),
                               QSize(options_.mainWidth, std::max(options_.closedHeight, main_->sizeHint().height()))));
}

}  // namespace app::widgets
