/*
 * Shows an editor's attachments as wrapping chips under a header and runs the right-click menu on
 * them. The section keeps no list of its own beyond the chips: on itemsChanged from
 * EditorAttachments, rebuild() drops all chips and makes new ones from the current items.
 * placeChips() both measures a width and moves the chips, so the height reported to the layout and
 * the real rows come from the same arithmetic. A right-click travels from the chip as a window
 * position to openMenu(), whose rows call back into EditorAttachments; a removal there returns as
 * itemsChanged.
 */
#include "app/widgets/editor/attachments/attachment_section.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/attachments/editor_attachments.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/menu_panels.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/icon_font.h"
#include "app/widgets/theme/theme_colors.h"

namespace app::widgets::editor {

using app::media::AttachmentItem;

namespace {

constexpr char16_t kFileIcon = 0xe24d;         // insert_drive_file
constexpr char16_t kClockIcon = 0xe8b5;        // schedule
constexpr char16_t kCheckCircleIcon = 0xe86c;  // check_circle
constexpr char16_t kCancelIcon = 0xe5c9;       // cancel
constexpr char16_t kSaveIcon = 0xe161;         // save
constexpr char16_t kDeleteIcon = 0xe872;       // delete
// How far the badge sticks out of the box at the left and the top. sizeHint() adds it to both
// dimensions, boxRect() takes it off again and paintEvent() steps back by it, so the three must
// stay in step.
constexpr int kBadgeOverlap = 6;
constexpr int kNameWidth = 180;
constexpr int kChipGap = 8;
constexpr int kInsetX = 12;
constexpr int kHeaderHeight = 18;
// Ties the popup added by openMenu() to closeMenu(), which finds it by this tag alone.
const QString kMenuTag = QStringLiteral("contextMenu");

bool dark(const QWidget* w) { return isDark(themeOf(w)); }

// Missing and waiting share the clock, so only the look's colour and tooltip can tell them apart.
// There is no default case, which lets a compiler warn when a new state is not handled.
char16_t badgeIcon(ChipState state) {
  switch (state) {
    case ChipState::synced: return kCheckCircleIcon;
    case ChipState::uploadFailed: return kCancelIcon;
    case ChipState::missing:
    case ChipState::waiting: break;
  }
  return kClockIcon;
}

// A row of the chip menu: an action row of the popup kit, 160 px wide.
MenuRow* chipMenuRow(const QString& label, char16_t icon, bool danger) {
  MenuRow::Fields fields = MenuRow::actionFields(label, QVariant(), icon);
  fields.danger = danger;
  return new MenuRow(std::move(fields));
}

}  // namespace

// ---- AttachmentChip ----

AttachmentChip::AttachmentChip(AttachmentItem item, ChipLook look, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), look_(std::move(look)) {
  // Read from the members, because the parameters have already been moved from.
  setToolTip(look_.text);
  setAccessibleName(item_.name());
}

// Adds up the same paddings and gaps that paintEvent() uses, so a change belongs in both. With a
// name 100 wide and a size label 40 wide the box is 10 + 16 + 6 + 100 + 6 + 40 + 10 = 188, and the
// widget 194 with the badge's overhang; a name 250 wide counts as 180.
QSize AttachmentChip::sizeHint() const {
  const AppTheme& theme = themeOf(this);
  const QFontMetrics name(AppTextStyle::body(theme).font(theme));
  const QFontMetrics caption(AppTextStyle::caption(theme).font(theme));
  const int nameWidth = std::min(kNameWidth, name.horizontalAdvance(item_.name()));
  const int w = 10 + 16 + 6 + nameWidth + 6 + caption.horizontalAdvance(item_.sizeLabel()) + 10;
  const int h = 6 + std::max({16, name.height(), caption.height()}) + 6;
  return {w + kBadgeOverlap, h + kBadgeOverlap};
}

QRect AttachmentChip::boxRect() const { return rect().adjusted(kBadgeOverlap, kBadgeOverlap, 0, 0); }

// Paints from left to right by moving the left edge of `inner` past the icon and the name, then
// puts the badge on top, last, so that it covers the box's corner.
void AttachmentChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = themeOf(this);
  const bool isDarkTheme = dark(this);
  const QRect box = boxRect();
  p.setPen(QPen(theme.palette.hairline, 1));
  p.setBrush(isDarkTheme ? QColor(0x2A, 0x2A, 0x2E) : QColor(0xF5, 0xF6, 0xF8));
  // A 1 px pen is centred on its path; the half-pixel inset puts the line on whole pixels and
  // inside the box.
  p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

  const AppTextStyle body = AppTextStyle::body(theme);
  const AppTextStyle caption = AppTextStyle::caption(theme);
  QRect inner = box.adjusted(10, 6, -10, -6);
  p.setFont(iconFont(16));
  p.setPen(theme.palette.textSecondary);
  p.drawText(QRect(inner.left(), inner.top(), 16, inner.height()), Qt::AlignCenter, iconText(kFileIcon));
  inner.setLeft(inner.left() + 16 + 6);
  p.setFont(body.font(theme));
  p.setPen(body.color);
  const QString name = p.fontMetrics().elidedText(item_.name(), Qt::ElideRight, kNameWidth);
  const int nameWidth = std::min(kNameWidth, p.fontMetrics().horizontalAdvance(name));
  p.drawText(QRect(inner.left(), inner.top(), nameWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
  inner.setLeft(inner.left() + nameWidth + 6);
  p.setFont(caption.font(theme));
  p.setPen(caption.color);
  p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, item_.sizeLabel());

  // The badge: icon 11, inner margin 1.5, a 0.8 outline in the state's colour.
  const qreal d = 11 + 2 * 1.5;
  // The box starts at 6, 6, so the 14 px circle starts at 0, 0 and overlaps the box by 8.
  const QRectF badge(box.left() - kBadgeOverlap, box.top() - kBadgeOverlap, d, d);
  p.setPen(QPen(look_.color, 0.8));
  // Filled with the surface colour so that the box's outline does not show through the badge.
  p.setBrush(ThemeColors::of(isDarkTheme ? Brightness::dark : Brightness::light).surface);
  p.drawEllipse(badge);
  p.setFont(iconFont(11));
  p.setPen(look_.color);
  p.drawText(badge, Qt::AlignCenter, iconText(badgeIcon(look_.state)));
}

// The position goes out in window coordinates, which attachmentMenuPosition() works in. Other
// buttons go to the base class, which leaves the press to the parent.
void AttachmentChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    emit menuRequested(mapTo(window(), event->position().toPoint()));
    return;
  }
  QWidget::mousePressEvent(event);
}

// ---- AttachmentSection ----

AttachmentSection::AttachmentSection(EditorAttachments* attachments, AnchoredPopupStore* popups, QWidget* parent)
    : QWidget(parent), attachments_(attachments), popups_(popups) {
  // Wrapping makes the height depend on the width, so the layout has to ask heightForWidth(); the
  // fixed vertical policy keeps it from stretching the section beyond that.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(attachments, &EditorAttachments::itemsChanged, this, &AttachmentSection::rebuild);
  rebuild();
}

// Deletes the chips at once, not with deleteLater(), so it must not be reached from inside a
// chip's own event handler. An open menu survives it, since its rows hold copies of the item.
void AttachmentSection::rebuild() {
  qDeleteAll(chips_);
  chips_.clear();
  if (!attachments_) return;
  const bool isDarkTheme = dark(this);
  for (const AttachmentItem& item : attachments_->items()) {
    auto* chip = new AttachmentChip(item, attachments_->chipLook(item, isDarkTheme), this);
    connect(chip, &AttachmentChip::menuRequested, this,
            [this, item](const QPoint& windowPos) { openMenu(windowPos, item); });
    // A child added to a parent that is already visible stays hidden until it is shown.
    chip->show();
    chips_.append(chip);
  }
  setVisible(!chips_.isEmpty());
  placeChips(width(), true);
  updateGeometry();
  update();
}

// Returns the height needed at `width`, and moves the chips only with `apply`. At width 400 the
// right limit is 388: of two chips 200 × 36 the first sits at x 12, the second would run from 220
// to 420, so it wraps to y = 24 + 36 + 8 = 68, and the result is 68 + 36 + 6 = 110.
int AttachmentSection::placeChips(int width, bool apply) const {
  const int top = 2 + kHeaderHeight + 4;
  // At least one pixel of room, so a very narrow section still gives chips a positive width.
  const int right = std::max(kInsetX + 1, width - kInsetX);
  int x = kInsetX;
  int y = top;
  int rowHeight = 0;
  for (AttachmentChip* chip : chips_) {
    const QSize size = chip->sizeHint().boundedTo(QSize(right - kInsetX, 1000));
    // The first chip of a row never wraps, which would leave an empty row; it has been cut to the
    // row's width above.
    if (x > kInsetX && x + size.width() > right) {
      x = kInsetX;
      y += rowHeight + kChipGap;
      rowHeight = 0;
    }
    if (apply) chip->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + kChipGap;
    rowHeight = std::max(rowHeight, size.height());
  }
  return y + rowHeight + 6;
}

int AttachmentSection::heightForWidth(int width) const { return chips_.isEmpty() ? 0 : placeChips(width, false); }

QSize AttachmentSection::sizeHint() const { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

void AttachmentSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int before = placeChips(width(), true);
  // The new width may need other rows than the current height allows; this makes the layout ask
  // for the height again.
  if (before != height()) updateGeometry();
}

void AttachmentSection::changeEvent(QEvent* event) {
  // A chip's look holds a colour chosen for the light or dark theme when it was made, so a repaint
  // alone would keep the old one.
  if (event->type() == QEvent::ThemeChange) rebuild();
  QWidget::changeEvent(event);
}

void AttachmentSection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& theme = themeOf(this);
  const AppTextStyle caption = AppTextStyle::caption(theme);
  const int mid = 2 + kHeaderHeight / 2;
  p.fillRect(QRect(kInsetX, mid, 50, 1), theme.dividerColor);
  p.setFont(caption.font(theme));
  p.setPen(caption.color);
  const QString title = QStringLiteral("附件");
  const int titleLeft = kInsetX + 50;
  const int titleWidth = p.fontMetrics().horizontalAdvance(title);
  p.drawText(QRect(titleLeft, 2, titleWidth, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
  const int ruleLeft = titleLeft + titleWidth + 8;
  // Clamped to zero, as in a narrow section the title may already reach past the right inset.
  p.fillRect(QRect(ruleLeft, mid, std::max(0, width() - kInsetX - ruleLeft), 1), theme.dividerColor);
}

void AttachmentSection::openMenu(const QPoint& windowPos, const AttachmentItem& item) {
  if (!popups_ || !attachments_) return;
  const QPointF at = attachmentMenuPosition(QPointF(windowPos), QSizeF(window()->size()));
  QPointer<AttachmentSection> self = this;
  AnchoredPopupData entry;
  // Runs when the popup is built and its rows fire later still, so the section is held weakly and
  // tested on each use.
  entry.content = [self, item](QWidget* parent) -> QWidget* {
    auto* save = chipMenuRow(QStringLiteral("保存"), kSaveIcon, false);
    auto* rule = new QWidget();
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, themeOf(parent).dividerColor);
    rule->setPalette(pal);
    auto* remove = chipMenuRow(QStringLiteral("删除"), kDeleteIcon, true);
    QObject::connect(save, &QAbstractButton::clicked, parent, [self, item] {
      if (!self) return;
      // The menu goes first, so that it is not left open behind the save dialog.
      self->closeMenu();
      if (self->attachments_) (void)self->attachments_->saveAttachment(item);
    });
    QObject::connect(remove, &QAbstractButton::clicked, parent, [self, item] {
      if (!self) return;
      self->closeMenu();
      if (self->attachments_) self->attachments_->removeAttachment(item);
    });
    MenuBody* body = menuBody(parent, {save, rule, remove});
    body->setFixedWidth(menuWidthFor(body, 160 - 2));  // 160 in all with the panel's 1 px frame, as the menu's place assumes
    return body;
  };
  entry.anchorOffset = QPointF(at.x(), at.y() - 5);
  // The pointer is a point, not a control, so the anchor has no height to clear.
  entry.anchorHeight = 0;
  entry.barrier = true;
  entry.tag = kMenuTag;
  entry.onClose = [self](const QVariant&) {
    if (self) self->closeMenu();
  };
  entry.onOutsideTap = [self] {
    if (self) self->closeMenu();
  };
  popups_->add(std::move(entry));
}

void AttachmentSection::closeMenu() {
  if (popups_) popups_->removeFromLastTag(kMenuTag);
}

}  // namespace app::widgets::editor
