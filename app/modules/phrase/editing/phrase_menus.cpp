/*
 * Paints the chip of the phrase dialogs and builds the rows and popups of their menus. The chip is
 * drawn wholly from its Look; sizeHint(), clearRect() and paintEvent() use the same paddings and
 * sizes, so a number changed in one must be changed in the others. One builder makes the rows for
 * the popup and for outside callers, and gives them the object name by which they are found again.
 * A click on a popup row closes the menu with that row's value, which becomes the result of the
 * future.
 */
#include "app/modules/phrase/editing/phrase_menus.h"

#include "app/widgets/popup/editor_popups.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/controls/tinted_svg.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_tints.h"

#include <QMouseEvent>
#include <QPainter>

// Stands outside the namespaces because Q_INIT_RESOURCE declares an external function, which would
// otherwise be sought inside the namespace and fail to link.
static void initEditingIcons() { Q_INIT_RESOURCE(phrase_editing_icons); }

namespace app::phrase::editing {

void ensureEditingIcons() {
  // The static local makes the registration run once, on the first call; the comma expression
  // merely gives it a value to hold.
  static const bool done = (initEditingIcons(), true);
  Q_UNUSED(done);
}

namespace {

QColor withAlphaF(QColor c, double alpha) {
  c.setAlphaF(alpha);
  return c;
}

// One row of a phrase menu: a dense row of the popup kit, 30 px high with 10 px at the sides.
widgets::MenuRow* newPhraseMenuRow(const PhraseMenuItem& item, QWidget* parent) {
  widgets::MenuRow::Fields fields;
  fields.text = item.text;
  fields.value = item.value;
  fields.current = item.current;
  fields.height = 30;
  fields.inset = 10;
  // A glyph takes precedence: an item with both shows no leading text.
  if (!item.glyph) fields.leadingText = item.leadingText;
  auto* row = new widgets::MenuRow(std::move(fields), parent);
  row->setObjectName(QStringLiteral("phraseMenuRow"));
  row->setFocusPolicy(Qt::StrongFocus);  // reachable with Tab, chosen with Space
  if (item.glyph) row->setGlyph(*item.glyph);
  return row;
}

}  // namespace

PhraseChip::PhraseChip(QWidget* parent) : QAbstractButton(parent) {
  ensureEditingIcons();
  setCursor(Qt::PointingHandCursor);
  // A click on the chip leaves the keyboard focus where it was, for example in a text field beside
  // it.
  setFocusPolicy(Qt::NoFocus);
}

void PhraseChip::setLook(Look look) {
  look_ = std::move(look);
  // The chip paints its text itself and does not set the button's own, so assistive tools need the
  // name given separately.
  setAccessibleName(look_.text);
  updateGeometry();
  update();
}

// Adds up what paintEvent() draws and rounds up. A glyph alone takes 8 + 15.6 + 8 = 31.6, so 32
// px; a text of 40 px makes it 75.6, so 76; the clear mark adds 13 and gives 89.
QSize PhraseChip::sizeHint() const {
  const auto& theme = widgets::themeOf(this);
  const QFont font = widgets::AppTextStyle::caption(theme).font(theme);
  qreal w = 8 + 15.6;
  if (!look_.text.isEmpty()) w += 4 + QFontMetricsF(font).horizontalAdvance(look_.text);
  if (look_.clearable) w += 2 + 11;
  w += 8;
  return {int(std::ceil(w)), 30};
}

// Empty without a clear mark, which the release handler relies on. In a chip of 89 x 30 the mark
// lies at x 70, y 9.
QRect PhraseChip::clearRect() const {
  if (!look_.clearable) return {};
  return QRect(width() - 8 - 11, (height() - 11) / 2, 11, 11);
}

// A left release inside the chip is handled without the base class, so clicked() is not emitted
// for it; listeners use tapped() or clearTapped(). Other releases take the usual way.
void PhraseChip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    const QRect clear = clearRect();
    // The base class would have done this. It comes before the signals, so a slot that opens a
    // menu does not leave the chip looking pressed.
    setDown(false);
    // The mark is 11 px wide but accepts clicks 3 px around it, as a square of 17.
    if (!clear.isEmpty() && clear.adjusted(-3, -3, 3, 3).contains(event->position().toPoint())) {
      emit clearTapped();
    } else {
      emit tapped(this);
    }
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void PhraseChip::paintEvent(QPaintEvent*) {
  const auto& theme = widgets::themeOf(this);
  const bool dark = widgets::isDark(theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in from each side, so the 1 px border falls on whole pixels and is not cut off at
  // the edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (look_.selected) {
    p.setPen(QPen(withAlphaF(theme.palette.accent, dark ? 0.5 : 0.4), 1));
    p.setBrush(withAlphaF(theme.palette.accent, dark ? 0.22 : 0.08));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(widgets::ThemeTints::of(dark).menuHover);
  }
  p.drawRoundedRect(box, 6, 6);
  qreal x = 8;
  const QColor secondary = theme.palette.textSecondary;
  if (!look_.assetIcon.isEmpty()) {
    widgets::drawTintedSvg(p, look_.assetIcon, QRectF(x, (height() - 15.6) / 2, 15.6, 15.6),
                           look_.selected ? theme.palette.accent : secondary);
    x += 15.6;
  } else {
    widgets::CategoryGlyph::Options o;
    o.icon = look_.icon;
    o.categoryId = look_.categoryId;
    o.size = 12;
    const QSizeF extent = widgets::CategoryGlyph::extent(o);
    widgets::CategoryGlyph::paint(p, QPointF(x, (height() - extent.height()) / 2), o, theme);
    x += extent.width();
  }
  if (!look_.text.isEmpty()) {
    x += 4;
    const QFont font = widgets::AppTextStyle::caption(theme).font(theme);
    p.setFont(font);
    p.setPen(look_.selected ? theme.palette.accent : secondary);
    const qreal w = QFontMetricsF(font).horizontalAdvance(look_.text);
    // One pixel wider than measured, so that rounding does not clip the last letter.
    p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, look_.text);
    x += w;
  }
  if (look_.clearable) {
    p.setFont(widgets::iconFont(11));
    p.setPen(secondary);
    p.drawText(clearRect(), Qt::AlignCenter, widgets::iconText(widgets::icons::close));
  }
}

QAbstractButton* phraseMenuRow(const PhraseMenuItem& item, QWidget* parent) { return newPhraseMenuRow(item, parent); }

QFuture<QVariant> showPhraseMenu(QWidget* anchor, const QList<PhraseMenuItem>& items, int width) {
  if (items.isEmpty()) return QtFuture::makeReadyFuture(QVariant());
  // Without an anchor the height limit is worked out from zeros.
  const QWidget* window = anchor ? anchor->window() : nullptr;
  const int maxHeight = widgets::menuMaxHeightBelow(window ? window->height() : 0,
                                                    anchor ? int(widgets::popupGlobalPos(anchor).y()) : 0,
                                                    anchor ? anchor->height() : 0);
  return widgets::showMenuPopup(
      anchor,
      [items, maxHeight](QWidget* parent, const widgets::PopupClose& close) -> QWidget* {
        QList<QWidget*> rows;
        for (const PhraseMenuItem& item : items) {
          auto* row = newPhraseMenuRow(item, nullptr);
          // The value is copied into the slot, because the click comes long after the loop
          // variable is gone.
          QObject::connect(row, &QAbstractButton::clicked, row, [close, value = item.value] { close(value); });
          rows << row;
        }
        widgets::MenuBody* body = widgets::menuBody(parent, rows);
        body->setFixedBudget(maxHeight);
        return body;
      },
      width);
}

QList<QAbstractButton*> openPhraseMenuRows(QWidget* anchor) {
  QList<QAbstractButton*> out;
  if (!anchor) return out;
  for (QAbstractButton* b : anchor->window()->findChildren<QAbstractButton*>(QStringLiteral("phraseMenuRow"))) {
    // Leaves out rows that still exist but are no longer shown, as in a closed menu awaiting
    // deletion.
    if (b->isVisible()) out << b;
  }
  return out;
}

}  // namespace app::phrase::editing
