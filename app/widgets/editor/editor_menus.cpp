/*
 * Builds the contents of the editor's dropdown menus and opens row menus as anchored popups. The
 * two kinds of content report differently: the style menu calls back on each tap and keeps its own
 * list, while the list cards and menu rows pass one value to the popup's close function.
 * openEditorMenu() turns that close value into a call of the caller's handler. The cards paint
 * themselves, with one animated amount, moved by selection and hover, driving both the colour and
 * the width of the border.
 */
#include "app/widgets/editor/editor_menus.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFuture>
#include <QPainter>
#include <QPointer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/core/editor/list_numeral_style.h"
#include "app/core/richdoc/rich_doc.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "common/futures.h"

namespace app::widgets::editor {

namespace {

// A dense row of the style menu: 20 px of empty space, the text, and the 16 px check mark
// (12 px from the right end) when chosen.
MenuRow* multiChoiceRow(const QString& text, QWidget* parent) {
  MenuRow::Fields fields;
  fields.text = text;
  fields.height = 32;
  fields.inset = 12;
  fields.indent = 8;
  auto* row = new MenuRow(std::move(fields), parent);
  // A checkable button flips its own check mark on a click before `clicked` is sent, so refresh()
  // has to set the marks again from the list.
  row->setCheckable(true);
  row->setFocusPolicy(Qt::StrongFocus);  // reachable with Tab, toggled with Space
  return row;
}

}  // namespace

StyleMultiMenu::StyleMultiMenu(const QStringList& selected, std::function<void(const QStringList&)> onChanged,
                               QWidget* parent)
    : QWidget(parent), selected_(selected), onChanged_(std::move(onChanged)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  auto* none = multiChoiceRow(QStringLiteral("无"), this);
  connect(none, &QAbstractButton::clicked, this, &StyleMultiMenu::clearAll);
  // This row must stay first: refresh() treats the front row as "none" and the others as keyed
  // rows.
  rows_ << none;
  column->addWidget(none);
  const std::pair<const char*, const char*> options[] = {{"rounded", "圆角"}, {"border", "边框"}, {"shadow", "阴影"}};
  for (const auto& [key, text] : options) {
    auto* row = multiChoiceRow(QString::fromUtf8(text), this);
    // The key travels with the row, so refresh() can match rows to the list without relying on
    // their order.
    row->setProperty("styleKey", QString::fromLatin1(key));
    connect(row, &QAbstractButton::clicked, this, [this, k = QString::fromLatin1(key)] { toggle(k); });
    rows_ << row;
    column->addWidget(row);
  }
  refresh();
}

// Does not report back, so an owner can call it from its own update without starting a loop.
void StyleMultiMenu::setSelected(const QStringList& selected) {
  selected_ = selected;
  refresh();
}

void StyleMultiMenu::toggle(const QString& key) {
  // New keys go to the end, so the list keeps the order of the taps: "border" then "rounded" gives
  // border, rounded, and tapping "border" again leaves rounded.
  if (selected_.contains(key)) selected_.removeAll(key);
  else selected_.append(key);
  refresh();
  if (onChanged_) onChanged_(selected_);
}

// Tapping this row while nothing is chosen would uncheck it; the refresh puts the mark back, and
// the empty list is still reported.
void StyleMultiMenu::clearAll() {
  selected_.clear();
  refresh();
  if (onChanged_) onChanged_({});
}

void StyleMultiMenu::refresh() {
  rows_.front()->setChecked(selected_.isEmpty());
  // A key without a row of its own checks nothing here, yet it keeps the first row unchecked
  // because the list isn't empty.
  for (int i = 1; i < rows_.size(); ++i) rows_[i]->setChecked(selected_.contains(rows_[i]->property("styleKey").toString()));
}

std::vector<ListStyleCard::SampleRow> ListStyleCard::sampleRows(int style) {
  const int indents[] = {0, 1, 1, 2, 0};
  std::vector<app::editor::ListEntry> entries;
  std::vector<richdoc::ListNumeralStyle> styles;
  for (const int indent : indents) {
    entries.push_back({true, true, indent});
    // Each entry needs its style at the same index. `style` is cast unchecked, so callers must
    // pass a valid numeral style value.
    styles.push_back(static_cast<richdoc::ListNumeralStyle>(style));
  }
  const std::vector<std::string> numerals = app::editor::listNumeralTexts(entries, styles);
  std::vector<SampleRow> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) rows.push_back({indents[i], QString::fromStdString(numerals[i])});
  return rows;
}

// The amount starts at its final value, so a card that is selected from the start shows its accent
// border without an animation.
ListStyleCard::ListStyleCard(int style, bool selected, QWidget* parent)
    : QAbstractButton(parent), style_(style), selected_(selected), accent_(selected ? 1 : 0) {
  setCursor(Qt::PointingHandCursor);
  // Makes Qt send the hover events that event() waits for.
  setAttribute(Qt::WA_Hover);
  const std::string_view name = richdoc::listNumeralStyleName(static_cast<richdoc::ListNumeralStyle>(style));
  setAccessibleName(QString::fromUtf8(name.data(), qsizetype(name.size())));
  border_.setDuration(kBorderMs);
  connect(&border_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    accent_ = value.toReal();
    update();
  });
}

void ListStyleCard::setSelectedStyle(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  moveBorder();
}

bool ListStyleCard::event(QEvent* event) {
  // Hover events are noted and then still passed to the button, which needs them for its own
  // handling.
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
    const bool hovered = event->type() == QEvent::HoverEnter;
    if (hovered != hovered_) {
      hovered_ = hovered;
      moveBorder();
    }
  }
  return QAbstractButton::event(event);
}

void ListStyleCard::moveBorder() {
  // A new target starts from the look shown now, so a quick pass of the pointer turns back smoothly.
  const qreal target = selected_ || hovered_ ? 1 : 0;
  border_.stop();
  // Nothing to animate when the look is already right, as when the pointer leaves a selected card.
  // Turning back at 0.4 instead runs from 0.4 to 0 over the full duration.
  if (accent_ == target) return;
  border_.setStartValue(accent_);
  border_.setEndValue(target);
  border_.start();
}

QSize ListStyleCard::sizeHint() const { return {90, 100}; }

void ListStyleCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = themeOf(this);
  // The faint 1 px line and the 1.5 px accent border, mixed by how far the border has moved.
  const QColor faint = theme.dividerColor;
  const QColor accent = theme.palette.accent;
  const qreal a = std::clamp<qreal>(accent_, 0, 1);
  // Moves each colour channel by the same share: from 200 to 100 at 0.5 gives 150. Alpha is mixed
  // as well, as the faint colour may be translucent.
  auto mix = [a](int x, int y) { return int(std::lround(x + (y - x) * a)); };
  const QColor border(mix(faint.red(), accent.red()), mix(faint.green(), accent.green()),
                      mix(faint.blue(), accent.blue()), mix(faint.alpha(), accent.alpha()));
  p.setPen(QPen(border, 1 + 0.5 * a));
  p.setBrush(Qt::NoBrush);
  // The inset of 1 px keeps the stroke, at most 1.5 px wide and centred on the path, inside the
  // widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  const std::vector<SampleRow> rows = sampleRows(style_);
  const AppTextStyle caption = AppTextStyle::caption(theme);
  p.setFont(caption.font(theme));
  const QFontMetrics metrics(p.font());
  // Leaves 8 px above and below: at the hinted height of 100, five rows get 16.8 px each.
  const qreal rowHeight = (height() - 16) / qreal(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const qreal top = 8 + qreal(i) * rowHeight;
    const qreal left = 10 + 7 * rows[i].indent;
    const QString& numeral = rows[i].numeral;
    p.setPen(caption.color);
    p.drawText(QRectF(left, top, width(), rowHeight), Qt::AlignVCenter | Qt::AlignLeft, numeral);
    // The bar starts 4 px after the numeral, so its start depends on the text width measured in
    // the same font.
    const qreal barLeft = left + metrics.horizontalAdvance(numeral) + 4;
    p.setPen(Qt::NoPen);
    p.setBrush(theme.dividerColor);
    // Bars end 10 px before the right edge: in a card 90 wide, one starting at 50 is 30 long. A
    // numeral that reaches past that end gives length 0 rather than a negative one.
    p.drawRoundedRect(QRectF(barLeft, top + rowHeight / 2 - 1.25, std::max<qreal>(0, width() - 10 - barLeft), 2.5), 1.5, 1.5);
  }
}

QWidget* listStyleMenuBody(int currentStyle, const std::function<void(const QVariant&)>& close, QWidget* parent) {
  auto* body = new QWidget(parent);
  // Sized to fit three cards at their hint: 294 less margins of 12 and two gaps of 6 leaves 270,
  // or 90 each, and 116 less margins of 16 leaves 100.
  body->setFixedSize(294, 116);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(6, 10, 6, 6);
  row->setSpacing(6);
  for (int style = 0; style < 3; ++style) {
    // A current style outside 0 to 2 leaves all three cards unselected.
    auto* card = new ListStyleCard(style, style == currentStyle, body);
    QObject::connect(card, &QAbstractButton::clicked, card, [close, style] { close(style); });
    row->addWidget(card, 1);
  }
  return body;
}

void openEditorMenu(QWidget* anchor, AnchoredPopupStore* popups, int width, const std::vector<MenuRow::Fields>& rows,
                    std::function<void(const QVariant&)> onChosen) {
  if (!popups || !anchor) return;
  // The rows and the width are captured by value, so the builder does not depend on the caller's
  // list staying alive.
  PopupBuilder builder = [rows, width](QWidget* parent, const PopupClose& close) -> QWidget* {
    QList<QWidget*> widgets;
    for (const MenuRow::Fields& fields : rows) {
      auto* row = new MenuRow(fields);
      QObject::connect(row, &MenuRow::clicked, row, [close, value = fields.value] { close(value); });
      widgets << row;
    }
    MenuBody* body = menuBody(parent, widgets);
    // The menu's width; wider where a row needs it.
    if (width > 0) body->setFixedWidth(menuWidthFor(body, width));
    return body;
  };
  AnchoredPopupOptions options;
  options.popupWidth = width;
  // The answer comes later, when the anchor may already be destroyed, so it is checked again
  // before the handler runs.
  QPointer<QWidget> guard(anchor);
  showAnchoredPopup(anchor, std::move(builder), anchor->window(), *popups, options)
      | vorlenta::futures::then(anchor, [guard, onChosen = std::move(onChosen)](const QVariant& value) {
        // Closing without a choice gives an invalid value. A row therefore needs a valid value of
        // its own, or its tap would be dropped in the same way.
        if (guard && value.isValid()) onChosen(value);
      });
}

}  // namespace app::widgets::editor
