#include "app/modules/docs/page/doc_sort_menu.h"

#include "app/modules/docs/state/doc_page_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/keyed_menu.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app::docs {

namespace {

constexpr int kMainWidth = 180;
constexpr int kSubLeft = 185;
constexpr int kSubWidth = 200;
constexpr int kMinHeight = 150;


}  // namespace

bool docSortMenuShowsGroupRow(const QString& searchText, const std::optional<QString>& selectedView) {
  return searchText.trimmed().isEmpty() && selectedView != QString::fromUtf8(kRecentView);
}

int docSortSubPanelRowCount(const QString& kind) {
  if (kind == QLatin1String("group") || kind == QLatin1String("sort")) return 4;
  if (kind == QLatin1String("order")) return 2;
  return 0;
}

QSize docSortMenuSize(bool subOpen, int subTop, qreal subHeight) {
  if (!subOpen) return {kMainWidth, kMinHeight};
  return {kSubLeft + kSubWidth, std::max(kMinHeight, subTop + int(std::ceil(subHeight)))};
}

DocSortMenuPanel::DocSortMenuPanel(DocPageState& state, bool dark, std::function<void()> close, QWidget* parent)
    : QWidget(parent), state_(state), dark_(dark), close_(std::move(close)), heightFix_(this, [this] {
        resizeToContent();
      }) {
  setObjectName(QStringLiteral("docSortMenu"));
  const QColor muted = widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light)
                           .textSecondary;
  QList<QWidget*> rows;
  auto addRow = [&](const QString& kind, const QString& caption, const QString& value) {
    auto* row = new widgets::MenuRow(caption + QStringLiteral("    ") + value, QStringLiteral("▸"));
    row->setObjectName(QStringLiteral("docSortRow_") + kind);
    row->setAccessibleName(caption);
    row->setMarkColor(muted);
    connect(row, &widgets::MenuRow::clicked, this, [this, kind] { openSub(kind); });
    rows_.insert(kind, row);
    rows << row;
  };
  if (docSortMenuShowsGroupRow(state.searchText(), state.selectedView()))
    addRow(QStringLiteral("group"), QStringLiteral("分组"), label(state.groupBy()));
  addRow(QStringLiteral("sort"), QStringLiteral("排序"), label(state.sortBy()));
  addRow(QStringLiteral("order"), QStringLiteral("顺序"), label(state.sortOrder()));
  widgets::MenuPanelShellOptions opts;
  opts.width = kMainWidth;
  opts.key = QStringLiteral("docSortMain");
  main_ = widgets::menuPanelShell(widgets::menuColumn(rows), dark, opts);
  main_->setParent(this);
  main_->move(0, 0);
  resizeToContent();
}

void DocSortMenuPanel::openSub(const QString& kind) {
  const int rowCount = docSortSubPanelRowCount(kind);
  if (rowCount == 0) return;
  delete sub_;
  sub_ = nullptr;
  subKind_ = kind;
  QList<QWidget*> rows;
  auto choice = [&](const QString& text, bool current, std::function<void()> pick) {
    auto* row = new widgets::MenuRow(text, current ? QStringLiteral("✓") : QString());
    row->setAccessibleName(text);
    connect(row, &widgets::MenuRow::clicked, this, [this, pick = std::move(pick)] {
      pick();
      if (close_) close_();
    });
    rows << row;
  };
  DocPageState& s = state_;
  if (kind == QLatin1String("group")) {
    for (DocGroupBy v : {DocGroupBy::groupName, DocGroupBy::priority, DocGroupBy::createdAt, DocGroupBy::none})
      choice(label(v), s.groupBy() == v, [&s, v] { s.setGroupBy(v); });
  } else if (kind == QLatin1String("sort")) {
    for (DocSortBy v : {DocSortBy::createdAt, DocSortBy::updatedAt, DocSortBy::title, DocSortBy::priority})
      choice(label(v), s.sortBy() == v, [&s, v] { s.setSortBy(v); });
  } else {
    for (DocSortOrder v : {DocSortOrder::asc, DocSortOrder::desc})
      choice(label(v), s.sortOrder() == v, [&s, v] { s.setSortOrder(v); });
  }
  widgets::MenuPanelShellOptions opts;
  opts.width = kSubWidth;
  opts.key = QStringLiteral("docSortSub_") + kind;
  sub_ = widgets::menuPanelShell(widgets::menuColumn(rows), dark_, opts);
  sub_->setParent(this);
  QWidget* row = rows_.value(kind);
  subTop_ = row ? row->mapTo(this, QPoint(0, 0)).y() - main_->mapTo(this, QPoint(0, 0)).y() : 0;
  sub_->move(kSubLeft, subTop_);
  sub_->adjustSize();
  sub_->show();
  heightFix_.resetSubPanelMeasure();
  heightFix_.setSubPanel(sub_);
  resizeToContent();
  heightFix_.measureSubPanel();
}

void DocSortMenuPanel::resizeToContent() {
  const bool open = sub_ != nullptr;
  const QSize size =
      docSortMenuSize(open, subTop_, open ? heightFix_.subPanelH(docSortSubPanelRowCount(subKind_)) : 0);
  setFixedSize(size);
}

void openDocSortMenu(QWidget* anchor, DocPageState& state, widgets::AnchoredPopupStore& popups) {
  widgets::AnchoredPopupOptions opts;
  opts.transparent = true;
  opts.popupHeight = kMinHeight;
  opts.popupWidth = kSubLeft + kSubWidth;
  const bool dark = widgets::isDark(widgets::themeOf(anchor));
  QPointer<DocPageState> st(&state);
  widgets::showAnchoredPopup(
      anchor,
      [st, dark](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        if (!st) return nullptr;
        return new DocSortMenuPanel(*st, dark, [close] { close(QVariant()); }, parent);
      },
      anchor->window(), popups, opts);
}

}  // namespace app::docs
