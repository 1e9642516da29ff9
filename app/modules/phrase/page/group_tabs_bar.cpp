/*
 * Shows group tabs as chips in one row and offers those that do not fit in a popup. setTabs() and
 * resizes lead to refit(), which works out how many chips fit, and place() then positions that
 * many, hides the rest and shows the more button if overflow is allowed. The count in fitted_ is
 * shared by place() and hiddenTabs(), so bar and popup split the tabs at the same index. A click
 * on a chip or popup row only emits tabSelected(); the highlight changes when the owner calls
 * setTabs() again.
 */
#include "app/modules/phrase/page/group_tabs_bar.h"

#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/page/group_tab_row.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/icon_font.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <cmath>
#include "common/futures.h"

namespace app::phrase::page {

namespace {

// Used both when measuring and when placing chips; the two must agree, or the fitted count would
// not match the space taken.
constexpr int kChipSpacing = 6;
constexpr int kMoreWidth = 28;

GroupTabRowLook chipLook(const PhraseGroupTab& tab, bool selected) {
  GroupTabRowLook look;
  // The kGroupAll tab is shown as text alone.
  look.hideIcon = tab.id == QLatin1String(kGroupAll);
  look.selected = selected;
  look.maxChars = 12;
  look.glyphSize = 14;
  return look;
}

// One row of the more popup: a dense row of the popup kit showing the tab row and, on the
// selected tab, the accent check.
widgets::MenuRow* moreRow(const PhraseGroupTab& tab, bool selected) {
  widgets::MenuRow::Fields fields;
  fields.text = tab.label;
  fields.value = tab.id;
  fields.current = selected;
  // The tab is captured by value because the row paints long after this function has returned. The
  // look is built as unselected, so the current row is marked by the check and not by accent text.
  fields.paintLabel = [tab](QPainter& p, const QRect& box, const widgets::AppTheme& theme) {
    const GroupTabRowLook look = chipLook(tab, false);
    const QSizeF s = groupTabRowSize(tab, look, theme);
    p.setRenderHint(QPainter::Antialiasing);
    paintGroupTabRow(p, QPointF(box.left(), box.top() + (box.height() - s.height()) / 2), tab, look, theme,
                     box.width());
  };
  auto* row = new widgets::MenuRow(std::move(fields));
  row->setFocusPolicy(Qt::StrongFocus);  // reachable with Tab, chosen with Space
  return row;
}

class MoreButton : public QAbstractButton {
 public:
  explicit MoreButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("phraseMoreGroups"));
    setAccessibleName(QStringLiteral("更多分组"));
    setFixedSize(kMoreWidth, 24);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent() needs for
    // its underMouse() background.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = widgets::themeOf(this);
    if (underMouse()) {
      QColor h = theme.palette.textPrimary;
      h.setAlphaF(0.06);
      p.setPen(Qt::NoPen);
      p.setBrush(h);
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(widgets::iconFont(16));
    p.setPen(theme.palette.textSecondary);
    p.drawText(rect(), Qt::AlignCenter, widgets::iconText(widgets::icons::moreHoriz));
  }
};

}  // namespace

// --- chip --------------------------------------------------------------------------------------

GroupTabChip::GroupTabChip(PhraseGroupTab tab, QWidget* parent) : QAbstractButton(parent), tab_(std::move(tab)) {
  setAccessibleName(tab_.label);
  setCursor(Qt::PointingHandCursor);
}

void GroupTabChip::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  // The selected label is drawn at weight 500 instead of 400, so the size hint can change along
  // with the colours.
  updateGeometry();
  update();
}

QSize GroupTabChip::sizeHint() const {
  const QSizeF s = groupTabRowSize(tab_, chipLook(tab_, selected_), widgets::themeOf(this));
  // Adds 12 px at each side and 4 px above and below: a row of 61 × 17 gives a chip of 85 × 25.
  return {int(std::ceil(s.width())) + 24, int(std::ceil(s.height())) + 8};
}

void GroupTabChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& theme = widgets::themeOf(this);
  QColor fill = selected_ ? theme.palette.accent : theme.palette.textPrimary;
  fill.setAlphaF(selected_ ? 0.12 : 0.05);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  const GroupTabRowLook look = chipLook(tab_, selected_);
  const QSizeF s = groupTabRowSize(tab_, look, theme);
  // The inset of 12 and the width less 24 mirror the padding in sizeHint(). A chip given less room
  // clips its row instead of painting over the padding.
  paintGroupTabRow(p, QPointF(12, (height() - s.height()) / 2), tab_, look, theme, width() - 24);
}

// --- bar ---------------------------------------------------------------------------------------

GroupTabsBar::GroupTabsBar(widgets::AnchoredPopupStore* popups, QWidget* parent) : QWidget(parent), popups_(popups) {
  setObjectName(QStringLiteral("phraseGroupTabs"));
  // Lets a layout shrink the bar below the width of its chips; the surplus goes to the popup.
  setMinimumWidth(0);
  setFixedHeight(28);
  more_ = new MoreButton(this);
  more_->hide();
  connect(more_, &QAbstractButton::clicked, this, &GroupTabsBar::openMore);
}

void GroupTabsBar::setTabs(std::vector<PhraseGroupTab> tabs, bool overflowAllowed, const std::optional<QString>& selected) {
  // Compared before tabs_ is overwritten. Equal tabs keep their chip widgets, so a mere change of
  // selection does not rebuild the row.
  const bool same = tabs == tabs_ && overflowAllowed == overflow_;
  selected_ = selected;
  if (!same) {
    tabs_ = std::move(tabs);
    overflow_ = overflowAllowed;
    qDeleteAll(chips_);
    chips_.clear();
    for (const auto& t : tabs_) {
      auto* chip = new GroupTabChip(t, this);
      chip->setObjectName(QStringLiteral("phraseTab_") + t.id);
      // The id is copied into the handler, which therefore does not depend on tabs_ when the click
      // comes.
      connect(chip, &QAbstractButton::clicked, this, [this, id = t.id] { emit tabSelected(id); });
      chips_ << chip;
    }
    // The old count belonged to the deleted chips and must be worked out afresh.
    fitted_.reset();
  }
  for (GroupTabChip* c : chips_) c->setSelected(selected_ == c->tab().id);
  refit();
}

void GroupTabsBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refit();
}

void GroupTabsBar::refit() {
  const qreal w = width();
  if (!(w > 0) || !std::isfinite(w)) {
    fitted_ = 0;
    place();
    return;
  }
  // Changes of up to half a pixel keep the count, which saves measuring all chips again.
  if (std::abs(w - lastWidth_) > 0.5) {
    lastWidth_ = w;
    fitted_.reset();
  }
  if (!fitted_ || *fitted_ > int(chips_.size())) {
    std::vector<qreal> widths;
    // Size hints are used because a new chip has not been given its geometry yet. Each width
    // includes the gap after the chip, just as place() advances.
    for (GroupTabChip* c : chips_) widths.push_back(c->sizeHint().width() + kChipSpacing);
    fitted_ = fitTabs(widths, tabsUsableWidth(w, overflow_));
  }
  place();
}

// Chips keep their order and the first n are shown. With chips 60 and 80 px wide, they start at 0
// and 66, and the more button at 66 + 80 + 6 = 152.
void GroupTabsBar::place() {
  const int n = fitted_.value_or(0);
  int x = 0;
  for (int i = 0; i < chips_.size(); ++i) {
    GroupTabChip* c = chips_[i];
    if (i >= n) {
      c->hide();
      continue;
    }
    const QSize s = c->sizeHint();
    c->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
    c->show();
    x += s.width() + kChipSpacing;
  }
  const bool showMore = overflow_ && n < int(chips_.size());
  more_->setVisible(showMore);
  if (showMore) more_->move(x, (height() - more_->height()) / 2);
}

std::vector<PhraseGroupTab> GroupTabsBar::hiddenTabs() const {
  const int n = fitted_.value_or(0);
  // The start is capped at the number of tabs, so a count larger than the list gives an empty
  // result and not an invalid range.
  return std::vector<PhraseGroupTab>(tabs_.begin() + std::min<qsizetype>(n, tabs_.size()), tabs_.end());
}

void GroupTabsBar::openMore() {
  if (!popups_) return;
  const std::vector<PhraseGroupTab> rest = hiddenTabs();
  if (rest.empty()) return;
  widgets::AnchoredPopupOptions opts;
  // Allows 40 px for each row and 16 px extra: three hidden tabs ask for 136 px.
  opts.popupHeight = qreal(rest.size()) * 40 + 16;
  opts.popupWidth = 220;
  const std::optional<QString> selected = selected_;
  QPointer<GroupTabsBar> self(this);
  widgets::showAnchoredPopup(
      more_,
      [rest, selected](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const auto& t : rest) {
          auto* r = moreRow(t, selected == t.id);
          r->setObjectName(QStringLiteral("phraseMoreRow_") + t.id);
          // Closing with the id passes the choice on as the popup's result, which the continuation
          // below receives.
          QObject::connect(r, &QAbstractButton::clicked, r, [close, id = t.id] { close(id); });
          rows << r;
        }
        auto* body = widgets::menuBody(parent, rows);
        body->setFixedWidth(widgets::menuWidthFor(body, 220));
        return body;
      },
      window(), *popups_, opts)
      | vorlenta::futures::then(this, [self](const QVariant& v) {
        // The bar may be gone by the time the popup closes, hence the guarded pointer. An invalid
        // value carries no choice, so nothing is emitted.
        if (self && v.isValid()) emit self->tabSelected(v.toString());
      });
}

}  // namespace app::phrase::page
