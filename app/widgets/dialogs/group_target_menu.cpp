#include "app/widgets/dialogs/group_target_menu.h"

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/confirm_dialogs.h"
#include "app/widgets/popup/menu_anchor_rect.h"
#include "app/widgets/theme/app_text_style.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace app::widgets {

namespace {

class TargetRow : public QAbstractButton {
 public:
  TargetRow(const QString& name, int depth, bool current, const AppTheme& theme, QWidget* parent)
      : QAbstractButton(parent), depth_(depth), current_(current), theme_(theme) {
    setText(name);
    setAccessibleName(name);
    setFixedHeight(kGroupTargetRowHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  bool current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (underMouse()) {
      QColor hover = theme_.palette.textPrimary;
      hover.setAlpha(0x12);
      p.fillRect(rect(), hover);
    }
    const AppTextStyle tab = AppTextStyle::tab(theme_);
    const int left = 10 + 12 * depth_;
    const int checkRoom = 16 + 10;
    p.setFont(tab.font(theme_));
    p.setPen(tab.color);
    const QRect textRect(left, 0, std::max(0, width() - left - checkRoom - 4), height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (current_) {
      QFont f = p.font();
      f.setPixelSize(16);
      p.setFont(f);
      p.setPen(theme_.palette.accent);
      p.drawText(QRect(width() - checkRoom, 0, 16, height()), Qt::AlignCenter, QStringLiteral("✓"));
    }
  }

 private:
  int depth_;
  bool current_;
  const AppTheme theme_;
};

}  // namespace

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
  const int width = box->width() > 0 ? box->width() : 160;
  auto* column = new QWidget;
  auto* lay = new QVBoxLayout(column);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto add = [&](const QString& name, int depth, const std::optional<QString>& id) {
    auto* row = new TargetRow(name, depth, id == current, theme, column);
    connect(row, &QAbstractButton::clicked, this, [this, id] {
      emit chosen(id);
      close();
    });
    lay->addWidget(row);
    rows_ << row;
  };
  add(QStringLiteral("未分组"), 0, std::nullopt);
  for (const GroupTarget& t : targets) add(t.name, t.depth, t.id);

  const QScreen* screen = box->screen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 0, 1 << 20);
  const int boxTop = box->mapToGlobal(QPoint(0, 0)).y() - area.top();
  height_ = groupTargetMenuHeight(int(targets.size()), area.height(), boxTop, box->height());
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

void GroupTargetMenu::popupAtBox() { popup(menuAnchorGlobalPoint(box_)); }

}  // namespace app::widgets
