#include "app/modules/home/board/home_menus.h"

#include "app/modules/home/board/home_style.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace app::home {

namespace {

constexpr int kMainWidth = 180;
constexpr int kSubLeft = 185;
constexpr int kSubWidth = 200;
constexpr int kMainOffsetLeft = 205;
constexpr int kClosedHeight = 86;

class MenuDivider : public QWidget {
 public:
  explicit MenuDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(5); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(8, 2, width() - 16, 1), HomeColors::of(homeIsDark(this)).divider);
  }
};

QFuture<QVariant> showSimpleMenu(QPointF point, QWidget* context, const std::vector<HomeMenuRowSpec>& rows,
                                 widgets::AnchoredPopupStore& store) {
  widgets::AnchoredPopupOptions opts;
  opts.anchorOffset = point;
  opts.transparent = true;
  opts.popupHeight = homeMenuDeclaredHeight(rows);
  opts.popupWidth = 162;
  const bool dark = homeIsDark(context);
  return widgets::showAnchoredPopup(
      context,
      [rows, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> widgetsList;
        for (const auto& rowSpec : rows) {
          if (rowSpec.value.isEmpty()) {
            widgetsList << new MenuDivider;
            continue;
          }
          auto* row = new HomeMenuRow(rowSpec.label, rowSpec.value);
          QObject::connect(row, &QAbstractButton::clicked, row, [close, value = rowSpec.value] { close(value); });
          widgetsList << row;
        }
        auto* body = widgets::menuBody(parent, widgetsList);
        widgets::MenuPanelShellOptions o;
        o.width = 160;
        o.key = QStringLiteral("homeMenu");
        return widgets::menuPanelShell(body, dark, o);
      },
      context->window(), store, opts);
}

// A row of the sort menu's main panel: caption (40 wide), value centred, "▸".
class SortRow : public QAbstractButton {
 public:
  SortRow(const QString& caption, const QString& value, QWidget* parent = nullptr)
      : QAbstractButton(parent), caption_(caption), value_(value) {
    setAccessibleName(caption);
    setText(value);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(38);
  }
  QSize sizeHint() const override { return {kMainWidth, 38}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = homeIsDark(this);
    const HomeColors c = HomeColors::of(dark);
    const widgets::AppTheme& theme = widgets::themeOf(this);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.hover);
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    const QRect inner = rect().adjusted(14, 10, -14, -10);
    p.setFont(widgets::AppTextStyle::caption(theme, c.muted).font(theme));
    p.setPen(c.muted);
    p.drawText(QRect(inner.left(), inner.top(), 40, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, caption_);
    QFont arrow = font();
    arrow.setPixelSize(13);
    p.setFont(arrow);
    p.setPen(c.quieter);
    p.drawText(QRect(inner.right() - 12, inner.top(), 12, inner.height()), Qt::AlignCenter, QStringLiteral("▸"));
    p.setFont(widgets::AppTextStyle::tab(theme, c.strong).font(theme));
    p.setPen(c.strong);
    const QRect v(inner.left() + 40, inner.top(), inner.width() - 40 - 12, inner.height());
    p.drawText(v, Qt::AlignCenter, p.fontMetrics().elidedText(value_, Qt::ElideRight, v.width()));
  }
  void enterEvent(QEnterEvent* e) override { update(), QAbstractButton::enterEvent(e); }
  void leaveEvent(QEvent* e) override { update(), QAbstractButton::leaveEvent(e); }

 private:
  QString caption_;
  QString value_;
};

QWidget* column(const QList<QWidget*>& rows, int vpad) {
  auto* w = new QWidget;
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, vpad, 0, vpad);
  lay->setSpacing(0);
  for (QWidget* r : rows) lay->addWidget(r);
  return w;
}

int screenHeightOf(const QWidget* w) {
  const QWidget* win = w ? w->window() : nullptr;
  return win ? win->height() : 768;
}

}  // namespace

HomeMenuRow::HomeMenuRow(const QString& label, const QString& value, QWidget* parent)
    : QAbstractButton(parent), value_(value) {
  setText(label);
  setAccessibleName(label);
  setFixedHeight(30);
  setCursor(Qt::PointingHandCursor);
}

void HomeMenuRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const HomeColors c = HomeColors::of(homeIsDark(this));
  const widgets::AppTheme& theme = widgets::themeOf(this);
  if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.hover);
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
  }
  p.setFont(widgets::AppTextStyle::tab(theme, c.strong).font(theme));
  p.setPen(c.strong);
  const QRect r = rect().adjusted(10, 0, -10, 0);
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

void HomeMenuRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void HomeMenuRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

QFuture<QVariant> showHomeBlankMenu(QPointF globalPoint, QWidget* context, widgets::AnchoredPopupStore& store) {
  return showSimpleMenu(globalPoint, context, homeBlankMenuRows(), store);
}

QFuture<QVariant> showHomeCardMenu(QPointF globalPoint, QWidget* context, bool editable,
                                   widgets::AnchoredPopupStore& store) {
  return showSimpleMenu(globalPoint, context, homeCardMenuRows(editable), store);
}

HomeSortMenuPanel::HomeSortMenuPanel(HomeSource source, const QString& field, bool descending, bool opensRight,
                                     std::function<void(const QString&, bool)> onChange, std::function<void()> close,
                                     bool dark, QWidget* parent)
    : QWidget(parent),
      source_(source),
      field_(homeSortCurrentField(source, field).id),
      descending_(descending),
      opensRight_(opensRight),
      onChange_(std::move(onChange)),
      close_(std::move(close)),
      dark_(dark),
      heightFix_(this, [this] { resizeToContent(); }) {
  setObjectName(QStringLiteral("homeSortMenu"));
  auto* sortRow = new SortRow(QStringLiteral("排序"), homeSortCurrentField(source, field_).label);
  auto* orderRow = new SortRow(QStringLiteral("顺序"), descending ? QStringLiteral("降序") : QStringLiteral("升序"));
  sortRow_ = sortRow;
  orderRow_ = orderRow;
  connect(sortRow, &QAbstractButton::clicked, this, [this] { openSubPanel(QStringLiteral("sort")); });
  connect(orderRow, &QAbstractButton::clicked, this, [this] { openSubPanel(QStringLiteral("order")); });
  widgets::MenuPanelShellOptions opts;
  opts.width = kMainWidth;
  opts.key = QStringLiteral("homeSortMain");
  main_ = widgets::menuPanelShell(column({sortRow, orderRow}, 5), dark, opts);
  main_->setParent(this);
  main_->move(0, 0);
  resizeToContent();
}

QWidget* HomeSortMenuPanel::row(const QString& kind) const {
  return kind == QLatin1String("sort") ? sortRow_ : kind == QLatin1String("order") ? orderRow_ : nullptr;
}

QList<QAbstractButton*> HomeSortMenuPanel::subOptions() const {
  return sub_ ? sub_->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
}

void HomeSortMenuPanel::openSubPanel(const QString& kind) {
  delete sub_;
  sub_ = nullptr;
  subKind_ = kind;
  QList<QWidget*> rows;
  auto option = [&](const QString& id, const QString& label, bool current, std::function<void()> pick) {
    auto* r = new widgets::MenuRow(label, current ? QStringLiteral("✓") : QString());
    r->setObjectName(id);
    r->setAccessibleName(label);
    r->setMarkColor(kHomeAccent);
    connect(r, &widgets::MenuRow::clicked, this, [this, pick = std::move(pick)] {
      pick();
      if (onChange_) onChange_(field_, descending_);
      if (close_) close_();
    });
    rows << r;
  };
  int count = 0;
  if (kind == QLatin1String("sort")) {
    for (const HomeSortField& f : homeSortFields(source_)) {
      option(f.id, f.label, f.id == field_, [this, id = f.id] { field_ = id; });
      ++count;
    }
  } else {
    option(QStringLiteral("asc"), QStringLiteral("升序"), !descending_, [this] { descending_ = false; });
    option(QStringLiteral("desc"), QStringLiteral("降序"), descending_, [this] { descending_ = true; });
    count = 2;
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = kSubWidth;
  opts.key = QStringLiteral("homeSortSub_") + kind;
  sub_ = widgets::menuPanelShell(column(rows, 6), dark_, opts);
  sub_->setParent(this);
  // The sub-panel's top: level with its row, lifted to stay 8 px above the window's
  // bottom, never above the panel's top.
  QWidget* r = row(kind);
  const int rowTop = r ? r->mapTo(main_, QPoint(0, 0)).y() : 0;
  const int panelTop = mapTo(window(), QPoint(0, 0)).y();
  heightFix_.resetSubPanelMeasure();
  subTop_ = int(homeSortSubPanelTop(rowTop, panelTop, screenHeightOf(this), heightFix_.subPanelH(count)));
  if (opensRight_) {
    main_->move(0, 0);
    sub_->move(kSubLeft, subTop_);
  } else {
    main_->move(kMainOffsetLeft, 0);
    sub_->move(0, subTop_);
  }
  sub_->adjustSize();
  sub_->show();
  heightFix_.setSubPanel(sub_);
  resizeToContent();
  heightFix_.measureSubPanel();
}

void HomeSortMenuPanel::resizeToContent() {
  if (!sub_) {
    setFixedSize(kMainWidth, kClosedHeight);
    return;
  }
  const int count = subKind_ == QLatin1String("sort") ? int(homeSortFields(source_).size()) : 2;
  const qreal h = heightFix_.subPanelH(count);
  setFixedSize(kSubLeft + kSubWidth, std::max(kClosedHeight, subTop_ + int(std::ceil(h))));
}

QFuture<QVariant> showHomeSortMenu(QWidget* anchor, std::function<void(const QString&, bool)> onChange,
                                   widgets::AnchoredPopupStore& store, const QString& currentField, bool descending,
                                   HomeSource source) {
  const double x = anchor ? widgets::popupGlobalPos(anchor).x() : 0;
  const double screenW = anchor ? anchor->window()->width() : 0;
  const bool right = homeSortMenuOpensRight(x, screenW);
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.popupWidth = kSubLeft + kSubWidth;
  opts.popupHeight = kClosedHeight;
  opts.alignRight = !right;
  const bool dark = anchor ? homeIsDark(anchor) : false;
  return widgets::showAnchoredPopup(
      anchor,
      [source, currentField, descending, right, onChange, dark](QWidget* parent, const widgets::PopupClose& close) {
        return new HomeSortMenuPanel(source, currentField, descending, right, onChange,
                                     [close] { close(QVariant()); }, dark, parent);
      },
      anchor ? anchor->window() : nullptr, store, opts);
}

widgets::PopupLayerPolicy homePopupLayerPolicy(QWidget* page) {
  widgets::PopupLayerPolicy policy = widgets::PopupLayerPolicy::standard();
  policy.place = &homePopupPlacement;
  policy.measureNewest = false;
  QPointer<QWidget> target(page);
  policy.afterSecondaryClose = [target](const QPointF& globalPos) {
    if (target) redispatchRightClick(target->window(), globalPos);
  };
  return policy;
}

void redispatchRightClick(QWidget* window, QPointF globalPos) {
  if (!window) return;
  QPointer<QWidget> w(window);
  // One frame later, once the closed popup's layer has gone.
  QTimer::singleShot(0, window, [w, globalPos] {
    if (!w) return;
    QWidget* target = w->childAt(globalPos.toPoint());
    if (!target) target = w;
    QPointer<QWidget> t(target);
    const QPointF local = target->mapFrom(w, globalPos.toPoint());
    const QPointF screen = w->mapToGlobal(globalPos.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, local, globalPos, screen, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (!t) return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, globalPos, screen, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(t, &release);
  });
}

}  // namespace app::home
