/*
 * Shows an emoji picker, as a popup at an anchor or as a centred dialog, and answers through a
 * future. Choosing a tab refills a single grid, either from the recent store or from the emoji
 * table. A tap on the grid, or on the preview cell once a random emoji fills it, leaves the picker
 * body as a `picked` signal. The opening function keeps that pick in a shared slot, closes the
 * popup or dialog and resolves the future afterwards, so a dismissal answers with the slot still
 * empty.
 */
#include "app/widgets/editor/emoji_picker/emoji_picker.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/core/editor/emoji/emoji_table.h"
#include "app/core/editor/emoji/recent_emoji_store.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/popup/show_anchored_popup.h"
#include "common/clock.h"
#include "common/futures.h"

namespace app::widgets::editor {

namespace {

QColor accent() { return ThemeColors::light().accent; }  // the same in both themes

// The colour emoji family comes first and the theme's families serve as fallback. The size is cut
// to whole pixels and kept at 1 or more, because QFont does not accept a pixel size of zero.
QFont emojiFont(const QWidget* widget, qreal pixelSize) {
  QFont f = widget->font();
  f.setFamilies(QStringList{QString::fromLatin1(kColourEmojiFamily)} + themeOf(widget).fontFamilies);
  f.setPixelSize(std::max(1, int(pixelSize)));
  return f;
}

bool darkTheme(const QWidget* widget) { return isDark(themeOf(widget)); }

QColor cellHover(const QWidget* widget) {
  return darkTheme(widget) ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 14);
}

// A tab: its emoji at 17 px, centred; the current tab on an accent tint.
class EmojiTabButton : public QAbstractButton {
 public:
  EmojiTabButton(const QString& emoji, QWidget* parent) : QAbstractButton(parent) {
    setText(emoji);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {34, 34}; }
  // Nine tabs at their hinted 34 px need 306 px, but a 280 px panel leaves 256 between the
  // margins. The smaller minimum lets the row shrink to about 28 px a tab.
  QSize minimumSizeHint() const override { return {18, 34}; }

 protected:
  // Hovering is not stored: painting asks underMouse(), so entering and leaving only have to
  // request a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The current tab keeps its accent tint under the mouse; the hover fill is for the other tabs.
    if (isChecked()) {
      QColor tint = accent();
      tint.setAlphaF(darkTheme(this) ? 0.24 : 0.12);
      p.setPen(Qt::NoPen);
      p.setBrush(tint);
      p.drawRoundedRect(box, 8, 8);
    } else if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(cellHover(this));
      p.drawRoundedRect(box, 8, 8);
    }
    p.setFont(emojiFont(this, 17));
    p.setPen(themeOf(this).palette.textPrimary);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// "随机" / "清除": a compact text button in the accent colour.
class CompactTextButton : public QAbstractButton {
 public:
  CompactTextButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    // Measured with the font that paintEvent draws with, so the label fits; the extra 16 px leave
    // 8 on each side.
    const QFontMetrics m(labelFont());
    return {m.horizontalAdvance(text()) + 16, 30};
  }

 protected:
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QColor tint = accent();
      tint.setAlphaF(darkTheme(this) ? 0.2 : 0.08);
      p.setPen(Qt::NoPen);
      p.setBrush(tint);
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(labelFont());
    p.setPen(darkTheme(this) ? QColor(0x6E, 0x97, 0xF5) : accent());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  // Built on each call from the current theme, so there is no cached font to renew when the theme
  // changes.
  QFont labelFont() const {
    QFont f = font();
    f.setFamilies(themeOf(this).fontFamilies);
    f.setPixelSize(13);
    return f;
  }
};

// The preview cell: the previewed emoji at 24 px; taps count only while it shows one.
class PreviewCell : public QAbstractButton {
 public:
  PreviewCell(qreal width, QWidget* parent) : QAbstractButton(parent) { setFixedSize(int(std::round(width)), 30); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(darkTheme(this) ? QColor(0x3A, 0x3A, 0x3F) : QColor(0xF2, 0xF3, 0xF5));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    // With no emoji previewed yet, the rounded background is all there is to draw.
    if (text().isEmpty()) return;
    const QFont f = emojiFont(this, 24);
    p.setFont(f);
    p.setPen(themeOf(this).palette.textPrimary);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// An emoji drawn once at a size and kept in the pixmap cache: colour emoji glyphs are
// compressed bitmaps that the font engine would decode again on every paint.
QPixmap emojiPixmap(const QWidget* widget, const QString& emoji, const QFont& font, const QColor& color) {
  // The pixel ratio is part of the key, so a screen with another scale gets its own sharp pixmap
  // instead of a stretched one.
  const qreal dpr = widget->devicePixelRatioF();
  const QString key = QStringLiteral("vorlenta-emoji:%1:%2:%3:%4")
                          .arg(font.pixelSize())
                          .arg(dpr)
                          .arg(color.rgba())  // a glyph from a text font takes the colour
                          .arg(emoji);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  // The square is larger than the font size to leave room around the glyph: 26 px gives 36.4,
  // rounded up to 37.
  const int side = int(std::ceil(font.pixelSize() * 1.4));
  // Allocated in device pixels, then tagged with the ratio so that painting can use logical units:
  // a side of 37 at ratio 2 takes 74 pixels.
  pixmap = QPixmap(QSize(side, side) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the pixmap
    // goes into the cache.
    QPainter p(&pixmap);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, emoji);
  }
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace

// ---- EmojiGrid ----

EmojiGrid::EmojiGrid(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is held, and the hover fill would
  // not follow the mouse.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The scroll area sizes the grid to its viewport; this flag makes it ask heightForWidth, so that
  // the grid grows tall enough for its rows and can scroll.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void EmojiGrid::setEmojis(QStringList emojis) {
  emojis_ = std::move(emojis);
  // The index refers to the old list and could lie beyond the end of the new one.
  hovered_ = -1;
  // The height depends on the number of emojis, so the scroll area has to be told to ask again.
  updateGeometry();
  update();
}

int EmojiGrid::heightForWidth(int width) const {
  // Rounded up so that the bottom inset is not cut: 23 emojis at width 460 make 3 rows and 161.3
  // px, which becomes 162.
  return int(std::ceil(EmojiGridGeometry{qreal(width), int(emojis_.size())}.height()));
}

QSize EmojiGrid::sizeHint() const { return {int(kEmojiPanelDefaultWidth), heightForWidth(int(kEmojiPanelDefaultWidth))}; }

void EmojiGrid::paintEvent(QPaintEvent* event) {
  const EmojiGridGeometry g = geometryForWidth();
  const QRectF cell0 = g.cellRect(0);
  // At 60 px or less the insets and gaps use up the whole width, so the cells have none and
  // nothing can be drawn.
  if (cell0.width() <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = emojiFont(this, 26);
  // One sample emoji stands for the whole grid: its advance at 26 px, divided by 26, gives the
  // width per pixel of font size, and every cell then uses the same fitted size.
  const qreal advance = QFontMetricsF(f).horizontalAdvance(QStringLiteral("😀")) / 26;
  f.setPixelSize(fittedEmojiPixelSize(cell0.size(), advance));
  // Only rows touching the exposed area are painted. QRect::bottom() is the last row of pixels
  // inside the rectangle, so 1 is added to get the exclusive end that cellsBetween expects.
  const auto [first, last] = g.cellsBetween(event->rect().top(), event->rect().bottom() + 1);
  for (int i = first; i < last; ++i) {
    const QRectF r = g.cellRect(i);
    if (i == hovered_) {
      p.setPen(Qt::NoPen);
      p.setBrush(cellHover(this));
      p.drawRoundedRect(r, 6, 6);
    }
    const QPixmap glyph = emojiPixmap(this, emojis_.at(i), f, themeOf(this).palette.textPrimary);
    // The pixmap's size is in device pixels; dividing by its ratio gives the logical size needed
    // to centre it in the cell.
    const QSizeF glyphSize = QSizeF(glyph.size()) / glyph.devicePixelRatio();
    p.drawPixmap(QRectF(r.center() - QPointF(glyphSize.width(), glyphSize.height()) / 2, glyphSize), glyph,
                 QRectF(glyph.rect()));
  }
}

void EmojiGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The pick happens on the press, not on the release. A press in a gap or an inset gives -1 and
  // is ignored.
  const int i = geometryForWidth().indexAt(event->position());
  if (i >= 0) emit emojiTapped(emojis_.at(i));
}

void EmojiGrid::mouseMoveEvent(QMouseEvent* event) {
  const EmojiGridGeometry g = geometryForWidth();
  const int i = g.indexAt(event->position());
  if (i == hovered_) return;
  // Only the cell being left and the cell being entered are repainted. toAlignedRect rounds
  // outwards, so the antialiased edges are covered too.
  if (hovered_ >= 0) update(g.cellRect(hovered_).toAlignedRect());
  hovered_ = i;
  if (hovered_ >= 0) update(g.cellRect(hovered_).toAlignedRect());
}

void EmojiGrid::leaveEvent(QEvent*) {
  if (hovered_ < 0) return;
  // The repaint is requested before the index is reset, because the cell's rectangle is found from
  // it.
  update(geometryForWidth().cellRect(hovered_).toAlignedRect());
  hovered_ = -1;
}

// ---- EmojiPickerBody ----

EmojiPickerBody::EmojiPickerBody(app::emoji::RecentEmojiStore* recent, std::optional<qreal> width, bool showClear,
                                 QWidget* parent, const vorlenta::Clock* clock)
    : QWidget(parent),
      recent_(recent),
      clock_(clock ? clock : &vorlenta::Clock::system()),
      width_(width.value_or(kEmojiPanelDefaultWidth)),
      currentTab_(QString::fromLatin1(kFirstTabKey)) {
  // The width is fixed for the body's lifetime; the preview cell below is sized from the same
  // value.
  setFixedWidth(int(std::round(width_)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* tabRow = new QHBoxLayout();
  tabRow->setContentsMargins(12, 10, 12, 0);
  tabRow->setSpacing(0);
  // Buttons are appended in table order, and fillContent relies on button i belonging to entry i
  // of kEmojiTabs.
  for (const EmojiTab& tab : kEmojiTabs) {
    auto* button = new EmojiTabButton(QString::fromUtf8(tab.emoji), this);
    const QString key = QString::fromLatin1(tab.key);
    connect(button, &QAbstractButton::clicked, this, [this, key] { setCurrentTab(key); });
    tabRow->addWidget(button, 1);
    tabs_.append(button);
  }
  column->addLayout(tabRow);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(16);
  divider->setObjectName(QStringLiteral("emojiDivider"));
  column->addWidget(divider);
  // The 1 px rule across the middle of the 16 px divider.
  auto* rule = new QWidget(divider);
  rule->setObjectName(QStringLiteral("emojiRule"));
  rule->setAutoFillBackground(true);
  auto* ruleBox = new QVBoxLayout(divider);
  ruleBox->setContentsMargins(0, 0, 0, 0);
  ruleBox->addStretch(1);
  rule->setFixedHeight(1);
  ruleBox->addWidget(rule);
  ruleBox->addStretch(1);

  content_ = new QStackedWidget(this);
  scroll_ = new QScrollArea(content_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  // Created without a parent: setWidget makes the scroll area its owner.
  grid_ = new EmojiGrid();
  scroll_->setWidget(grid_);
  // Has to follow setWidget, which turns the grid's background filling on; set earlier, it would
  // be undone and the panel would not show through.
  grid_->setAutoFillBackground(false);
  connect(grid_, &EmojiGrid::emojiTapped, this, &EmojiPickerBody::pickEmoji);
  emptyCaption_ = new QLabel(QStringLiteral("暂无最近使用"), content_);
  emptyCaption_->setAlignment(Qt::AlignCenter);
  content_->addWidget(scroll_);
  content_->addWidget(emptyCaption_);
  column->addWidget(content_, 1);

  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(12, 8, 16, 12);
  bottom->setSpacing(0);
  previewCell_ = new PreviewCell(emojiPreviewCellWidth(width_), this);
  connect(previewCell_, &QAbstractButton::clicked, this, [this] {
    // Until a first random draw there is no preview, and a click does nothing.
    if (preview_) pickEmoji(*preview_);
  });
  bottom->addWidget(previewCell_);
  bottom->addStretch(1);
  random_ = new CompactTextButton(QStringLiteral("随机"), this);
  connect(random_, &QAbstractButton::clicked, this, &EmojiPickerBody::drawRandom);
  bottom->addWidget(random_);
  if (showClear) {
    bottom->addSpacing(4);
    clear_ = new CompactTextButton(QStringLiteral("清除"), this);
    // Clearing bypasses pickEmoji, so the recent store is left untouched.
    connect(clear_, &QAbstractButton::clicked, this, [this] { emit picked(EmojiPick{std::nullopt, true}); });
    bottom->addWidget(clear_);
  }
  column->addLayout(bottom);

  // Both calls use the rule, scroll area, caption and tab buttons, so they come after all of these
  // exist. fillContent then shows the first tab's emojis.
  restyle();
  fillContent();
}

bool EmojiPickerBody::showsGrid() const { return content_->currentWidget() == scroll_; }

void EmojiPickerBody::setCurrentTab(const QString& key) {
  currentTab_ = key;
  fillContent();
}

void EmojiPickerBody::fillContent() {
  // Every button's state is set again from currentTab_. This also restores the current tab's
  // button, which Qt unchecks when it is clicked a second time because the buttons are checkable
  // and not in an exclusive group.
  for (int i = 0; i < tabs_.size(); ++i)
    tabs_[i]->setChecked(QLatin1String(kEmojiTabs[std::size_t(i)].key) == currentTab_);
  QStringList emojis;
  if (currentTab_ == QLatin1String(kRecentTabKey)) {
    if (recent_) emojis = recent_->items();
    // A missing store and an empty one look alike: the grid is emptied as well, so that no emojis
    // of the previous tab remain behind the caption.
    if (emojis.isEmpty()) {
      grid_->setEmojis({});
      content_->setCurrentWidget(emptyCaption_);
      return;
    }
  } else {
    // Named so that the UTF-8 bytes outlive the string_view that points into them.
    const QByteArray key = currentTab_.toUtf8();
    for (std::string_view e : app::emoji::emojisOfCategory(std::string_view(key.constData(), std::size_t(key.size()))))
      emojis.append(QString::fromUtf8(e.data(), qsizetype(e.size())));
  }
  grid_->setEmojis(std::move(emojis));
  // The scroll bar is shared by all tabs, so a new tab would otherwise open at the previous one's
  // offset.
  scroll_->verticalScrollBar()->setValue(0);
  content_->setCurrentWidget(scroll_);
}

void EmojiPickerBody::pickEmoji(const QString& emoji) {
  // Recorded before the signal goes out, because the receivers react to it by closing the picker.
  if (recent_) recent_->use(emoji);
  emit picked(EmojiPick{emoji, false});
}

void EmojiPickerBody::drawRandom() {
  // A draw only fills the preview and can be repeated; nothing is picked or recorded until the
  // preview cell is clicked.
  preview_ = app::emoji::randomEmoji(*clock_);
  previewCell_->setText(*preview_);
  previewCell_->setCursor(Qt::PointingHandCursor);
}

// Runs once at construction and again on each theme change. It covers only what holds colours or
// fonts as state: the rule, the scroll bar and the caption. The buttons and the grid look the
// theme up whenever they paint.
void EmojiPickerBody::restyle() {
  const AppTheme& theme = themeOf(this);
  if (auto* rule = findChild<QWidget*>(QStringLiteral("emojiRule"))) {
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, theme.dividerColor);
    rule->setPalette(pal);
  }
  // The theme's thin scroll bar on a transparent track.
  scroll_->verticalScrollBar()->setStyleSheet(theme.scrollBar.verticalSheet());
  QPalette captionPalette = emptyCaption_->palette();
  captionPalette.setColor(QPalette::WindowText, theme.palette.textTertiary);
  emptyCaption_->setPalette(captionPalette);
  QFont captionFont = emptyCaption_->font();
  captionFont.setFamilies(theme.fontFamilies);
  captionFont.setPixelSize(13);
  emptyCaption_->setFont(captionFont);
}

void EmojiPickerBody::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) restyle();
  QWidget::changeEvent(event);
}

// ---- opening ----

namespace {

PopupPanelFrame* panelAround(EmojiPickerBody* body, QWidget* parent, bool dark) {
  PanelLook look = PopupPanelFrame::standardLook(dark);
  look.radius = 12;
  auto* panel = new PopupPanelFrame(look, parent);
  panel->setContent(body);
  return panel;
}

// The centred dialog: a press outside the panel or Escape closes it without a pick.
class EmojiPickerDialog : public ModalOverlay {
 public:
  EmojiPickerDialog(QWidget* context, QWidget* panel) : ModalOverlay(context, panel) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Accepted in either case, so the press does not travel on to the widgets under the overlay. A
    // press inside the card that no child handled arrives here too and leaves the dialog open.
    event->accept();
    if (!cardRect().contains(event->position().toPoint())) close();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Keys other than Escape are swallowed as well, so they do not reach the overlay's parents
    // while the dialog is up.
    event->accept();
    if (event->key() == Qt::Key_Escape) close();
  }
};

}  // namespace

QFuture<std::optional<EmojiPick>> showEmojiPicker(QWidget* context, AnchoredPopupStore* popups,
                                                  app::emoji::RecentEmojiStore* recent,
                                                  EmojiPickerPlacement placement) {
  auto promise = vorlenta::futures::makePromise<std::optional<EmojiPick>>();
  QFuture<std::optional<EmojiPick>> future = promise->future();
  // With no window to show in, the future is already resolved to no pick when it is returned.
  if (!context || !context->window()) {
    vorlenta::futures::resolve(promise, std::optional<EmojiPick>());
    return future;
  }
  // The popup needs both an anchor and a popup list; if either is absent, the centred dialog below
  // is used, and `alignRight` plays no part.
  if (placement.anchor && popups) {
    const QSizeF size = anchoredEmojiPanelSize(QSizeF(context->window()->size()));
    // Shared, because the builder's callback writes it and the completion reads it after this
    // function has returned.
    auto chosen = std::make_shared<std::optional<EmojiPick>>();
    AnchoredPopupOptions options;
    options.alignRight = placement.alignRight;
    options.popupWidth = size.width();
    options.popupHeight = size.height();
    options.transparent = true;
    const bool showClear = placement.showClear;
    QFuture<QVariant> shown = showAnchoredPopup(
        placement.anchor,
        [recent, size, showClear, chosen](QWidget* parent, const PopupClose& close) -> QWidget* {
          auto* body = new EmojiPickerBody(recent, size.width(), showClear);
          body->setFixedHeight(int(std::round(size.height())));
          // The pick is stored before the popup closes, because the completion reads it from
          // `chosen`; the value handed to close is ignored there.
          QObject::connect(body, &EmojiPickerBody::picked, body, [chosen, close](const EmojiPick& pick) {
            *chosen = pick;
            close(QVariant(true));
          });
          return panelAround(body, parent, darkTheme(parent));
        },
        context, *popups, options);
    // A finished popup and a canceled one each resolve the promise, so the caller gets an answer
    // on both paths; cancellation answers with no pick.
    shown | vorlenta::futures::then(context, [promise, chosen](const QVariant&) { vorlenta::futures::resolve(promise, *chosen); })
        | vorlenta::futures::onCanceled(context, [promise] { vorlenta::futures::resolve(promise, std::optional<EmojiPick>()); });
    return future;
  }
  auto* body = new EmojiPickerBody(recent, kEmojiDialogPanelSize.width(), placement.showClear);
  body->setFixedHeight(int(kEmojiDialogPanelSize.height()));
  // Built without a parent, so the theme is read from `context` here, whereas the popup builder
  // reads it from the parent it is given.
  auto* panel = panelAround(body, nullptr, darkTheme(context));
  panel->setFixedSize(kEmojiDialogPanelSize.toSize());
  auto* dialog = new EmojiPickerDialog(context, panel);
  auto chosen = std::make_shared<std::optional<EmojiPick>>();
  QObject::connect(body, &EmojiPickerBody::picked, dialog, [dialog, chosen](const EmojiPick& pick) {
    *chosen = pick;
    dialog->close();
  });
  // Resolved on closing rather than on the pick, so that Escape or a press outside also completes
  // the future, with `chosen` still empty.
  QObject::connect(dialog, &ModalOverlay::closed, dialog,
                   [promise, chosen] { vorlenta::futures::resolve(promise, *chosen); });
  return future;
}

// Searches all descendants of the context's window and returns the first visible body; a hidden
// one is passed over. The result is null when none is open, and the caller does not own it.
EmojiPickerBody* openEmojiPickerBody(QWidget* context) {
  if (!context || !context->window()) return nullptr;
  for (EmojiPickerBody* body : context->window()->findChildren<EmojiPickerBody*>())
    if (body->isVisible()) return body;
  return nullptr;
}

}  // namespace app::widgets::editor
