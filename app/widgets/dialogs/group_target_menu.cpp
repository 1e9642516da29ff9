#include "app/widgets/dialogs/group_target_menu.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/popup/menu_anchor_rect.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/menu_row.h"

#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace app::widgets {

int groupTargetMenuHeight(int groups, int screenHeight, int boxTop, int boxHeight) {
  const int room = std::max(48, screenHeight - boxTop - boxHeight - 8);
  return std::min((groups + 1) * kGroupTargetRowHeight, room);
}

GroupTargetMenu::GroupTargetMenu(QWidget* box, const QList<GroupTarget>& targets,
                                 const std::optional<QString>& current)
    : QMenu(box), box_(box) {
  setObjectName(QStringLiteral("groupTargetMenu"));
  setAttribute(Qt::WA_DeleteOnClose);
  const AppTheme& theme = themeOf(box);
  int width = box->width() > 0 ? box->width() : 160;
  auto* column = new QWidget;
  // The column takes the list's width; a name longer than the widest the menu may be is
  // cut with an ellipsis.
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* lay = new QVBoxLayout(column);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto add = [&](const QString& name, int depth, const std::optional<QString>& id) {
    MenuRow::Fields fields;
    fields.text = name;
    fields.current = id == current;
    fields.height = kGroupTargetRowHeight;
    fields.inset = 10;
    fields.indent = 12 * depth;
    auto* row = new MenuRow(std::move(fields), column);
    row->setFocusPolicy(Qt::StrongFocus);  // reachable with Tab, chosen with Space
    connect(row, &QAbstractButton::clicked, this, [this, id] {
      emit chosen(id);
      close();
    });
    lay->addWidget(row);
    rows_ << row;
  };
  add(QStringLiteral("未分组"), 0, std::nullopt);
  for (const GroupTarget& t : targets) add(t.name, t.depth, t.id);

  // The room is the part of the screen panels leave free.
  QRect area = popupScreenRoom(box);
  if (area.isEmpty()) area = QRect(0, 0, 0, 1 << 20);
  const int boxTop = box->mapToGlobal(QPoint(0, 0)).y() - area.top();
  height_ = groupTargetMenuHeight(int(targets.size()), area.height(), boxTop, box->height());
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // As wide as the box, or as the widest name and its check mark need (within the screen),
  // with the scroll bar beside the rows where they scroll.
  int need = lay->minimumSize().width() + 2;
  if (lay->sizeHint().height() > height_) need += scroll->verticalScrollBar()->sizeHint().width();
  if (need > width) width = std::min(need, std::max(width, area.width() - 16));
  scroll->setWidgetResizable(true);
  scroll->setWidget(column);
  scroll->setFixedSize(width - 2, height_);
  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(scroll);
  addAction(action);
  setStyleSheet(QStringLiteral("QMenu#groupTargetMenu { background: %1; border: 1px solid %2; border-radius: 8px;"
                               " padding: 0; margin: 0; }"
                               "QMenu#groupTargetMenu QScrollArea, QMenu#groupTargetMenu QScrollArea > QWidget > QWidget"
                               " { background: %1; }")
                    .arg(theme.palette.surface.name(), theme.palette.hairline.name(QColor::HexArgb)));
  setFixedWidth(width);
}

// Under the box by the popup layer's rules (above it where the room below is short).
void GroupTargetMenu::popupAtBox() {
  const QRect room = popupScreenRoom(box_);
  if (room.isEmpty() || !box_->isVisible()) {
    popup(menuAnchorGlobalPoint(box_));
    return;
  }
  // The box's bottom-left corner is the anchor (the menu meets it, as toolkit menus do).
  const QRect box = globalRectOf(box_);
  QRectF placed = placeOnAnchor(QRectF(box.left(), box.top(), box.width(), box.height()), QSizeF(sizeHint()),
                                QRectF(room));
  if (placed.top() >= box.bottom()) placed.moveTop(box.bottom() + 1);  // flush with the box, as before
  popup(placed.topLeft().toPoint());
}

}  // namespace app::widgets
