/*
 * Paints the home tools in four columns and turns pointer events into hover, selection and the
 * start of a tool. Painting and hit testing both take their geometry from tileRects, whose indexes
 * are those of homeTools(). Icons arrive in two asynchronous steps and are stored by the tool's
 * target; until one is there, the emoji is drawn. A press selects a tile and a double click runs
 * it, but while the board is being edited neither works and no highlight is shown.
 */
#include "app/modules/home/board/tools_grid.h"

#include "app/modules/home/board/home_style.h"
#include "app/modules/home/logic/home_board_logic.h"
#include "app/modules/home/logic/home_entries.h"
#include "app/modules/home/state/home_state.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_tints.h"
#include "common/futures.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace app::home {

namespace {

constexpr double kTileW = 72;
constexpr double kTileH = 90;

}  // namespace

ToolsGrid::ToolsGrid(HomeState& state, const HomeCardActions& actions, QWidget* parent)
    : QWidget(parent), state_(&state), actions_(actions) {
  // Without tracking, Qt sends moves only while a button is held, and hovering would not be
  // noticed.
  setMouseTracking(true);
  setAttribute(Qt::WA_NoSystemBackground);
  setAccessibleName(QStringLiteral("tools grid"));
  connect(&state, &HomeState::editingChanged, this, [this](bool) {
    // Only the hover is dropped; the selection is kept, hidden during editing, and shows again
    // afterwards.
    hovered_.reset();
    update();
  });
  loadIcons();
}

bool ToolsGrid::interactive() const { return state_ && !state_->editing(); }

void ToolsGrid::loadIcons() {
  // Icon keys need program lookups: resolved off the GUI thread, then asked of the host.
  QPointer<ToolsGrid> self(this);
  // The worker captures nothing of the widget, which may be gone before the lookups end; the
  // continuation checks for that.
  vorlenta::futures::whenDone(QtConcurrent::run([] {
                                QHash<QString, QString> keys;
                                const ToolEnvironment env = ToolEnvironment::system();
                                for (const HomeTool& t : homeTools()) keys.insert(t.target, toolIconKey(t.target, env));
                                return keys;
                              }),
                              [self](QFuture<QHash<QString, QString>> done) {
                                // No result means the lookup failed or was cancelled, and result()
                                // must not be called then.
                                if (!self || done.resultCount() < 1 || !self->actions_.toolIcon) return;
                                const auto keys = done.result();
                                for (auto it = keys.begin(); it != keys.end(); ++it) {
                                  // A tool without an icon key keeps its emoji.
                                  if (it.value().isEmpty()) continue;
                                  const QString target = it.key();
                                  // Each icon has its own future, so one that is slow or fails
                                  // does not hold back the others.
                                  vorlenta::futures::whenDone(
                                      self->actions_.toolIcon(it.value()),
                                      [self, target](QFuture<std::optional<QByteArray>> f) {
                                        if (!self || f.resultCount() < 1 || !f.result()) return;
                                        QImage img;
                                        // Bytes that cannot be decoded are dropped, and the emoji
                                        // stays.
                                        if (img.loadFromData(*f.result())) {
                                          self->icons_.insert(target, img);
                                          self->update();
                                        }
                                      });
                                }
                              });
}

std::vector<QRectF> ToolsGrid::tileRects() const {
  const auto& tools = homeTools();
  const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -4);
  const ToolsGridSpacing s = toolsGridSpacing(int(tools.size()), inner.height());
  // The 30 px are the three gaps of 10 between four slots: a widget 342 wide has 330 inside the
  // margins, giving slots of 75 whose left edges lie 85 apart.
  const double slotW = (inner.width() - 30) / 4;
  std::vector<QRectF> out;
  for (int i = 0; i < int(tools.size()); ++i) {
    // Tiles fill row by row: index 5 is column 1 of row 1.
    const int col = i % 4, row = i / 4;
    const double slotX = inner.left() + col * (slotW + 10);
    const double slotY = inner.top() + s.topOffset + row * (82 + s.rowSpacing);
    // The tile is 8 px taller than its 82 px slot, so centring it puts its top 4 px above the slot
    // and its bottom 4 px below.
    out.emplace_back(slotX + (slotW - kTileW) / 2, slotY + (82 - kTileH) / 2, kTileW, kTileH);
  }
  return out;
}

int ToolsGrid::tileAt(QPointF pos) const {
  const auto rects = tileRects();
  // Tiles of neighbouring rows overlap when the row spacing is under 8 px; the lower index then
  // wins.
  for (int i = 0; i < int(rects.size()); ++i)
    if (rects[size_t(i)].contains(pos)) return i;
  return -1;
}

void ToolsGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool dark = homeIsDark(this);
  const HomeColors c = HomeColors::of(dark);
  const widgets::AppTheme& theme = widgets::themeOf(this);
  const QColor nameColor = theme.palette.textSecondary;
  const QFont nameFont = widgets::AppTextStyle::caption(theme, nameColor).font(theme);
  const auto rects = tileRects();
  const auto& tools = homeTools();
  for (int i = 0; i < int(rects.size()); ++i) {
    const HomeTool& t = tools[size_t(i)];
    const QRectF r = rects[size_t(i)];
    const bool sel = interactive() && selected_ == t.target;
    // Selection takes precedence, so a tile is never drawn in both styles.
    const bool hov = interactive() && !sel && hovered_ == t.target;
    if (sel || hov) {
      const widgets::ThemeTints& tints = widgets::ThemeTints::of(dark);
      QColor bg = sel ? tints.subtleFillSelected : tints.subtleFill;
      QColor border = sel ? tints.strongBorder : tints.subtleBorder;
      p.setPen(QPen(border, 1));
      p.setBrush(bg);
      // The half pixel inset puts the centre of the 1 px pen on pixel centres and keeps the border
      // inside the tile.
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    // Icon, gap and name make 67 px, which leaves 11.5 px above and below in the 90 px tile.
    const double columnH = 48 + 3 + 16;
    const double top = r.top() + (r.height() - columnH) / 2;
    const QRectF iconRect(r.center().x() - 24, top, 48, 48);
    auto it = icons_.find(t.target);
    if (it != icons_.end()) {
      p.drawImage(iconRect, *it);
    } else {
      QFont f = nameFont;
      f.setPixelSize(34);
      p.setFont(f);
      p.setPen(c.strong);
      p.drawText(iconRect, Qt::AlignCenter, t.emoji.isEmpty() ? QStringLiteral("📦") : t.emoji);
    }
    // Set again for each tile, because the emoji branch leaves its larger font and stronger
    // colour; the eliding below also measures with this font.
    p.setFont(nameFont);
    p.setPen(nameColor);
    const QRectF nameRect(r.left() + 5, iconRect.bottom() + 3, r.width() - 10, 16);
    p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(t.name, Qt::ElideRight, int(nameRect.width())));
  }
}

void ToolsGrid::mousePressEvent(QMouseEvent* event) {
  if (!interactive() || event->button() != Qt::LeftButton) return event->ignore();
  const int i = tileAt(event->position());
  if (i < 0) {
    // The transparent layer behind the tiles clears the selection.
    if (selected_) {
      selected_.reset();
      update();
    }
    // Ignored so that the press goes on to the parent widget, as do presses during editing or with
    // another button.
    return event->ignore();
  }
  const QString target = homeTools()[size_t(i)].target;
  if (selected_ != target) {
    selected_ = target;
    update();
  }
  event->accept();
}

// Qt delivers the first click of the pair as an ordinary press, so selecting is left to
// mousePressEvent and only the start happens here.
void ToolsGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!interactive() || event->button() != Qt::LeftButton) return event->ignore();
  const int i = tileAt(event->position());
  if (i < 0) return event->ignore();
  if (actions_.runTool) actions_.runTool(homeTools()[size_t(i)].target, this);
  event->accept();
}

void ToolsGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!interactive()) return event->ignore();
  const int i = tileAt(event->position());
  std::optional<QString> now = i >= 0 ? std::optional<QString>(homeTools()[size_t(i)].target) : std::nullopt;
  // Repaints only when the pointer enters another tile or leaves them, not on each move.
  if (now != hovered_) {
    hovered_ = now;
    update();
  }
  // Ignored even after the hover was updated, so the parent can follow the pointer too.
  event->ignore();
}

void ToolsGrid::leaveEvent(QEvent* event) {
  // Needs no check for editing, since clearing the hover is right in both states.
  hovered_.reset();
  update();
  QWidget::leaveEvent(event);
}

}  // namespace app::home
