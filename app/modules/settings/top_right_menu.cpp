/*
 * Opens a small menu under a title bar button and runs what the user picks from it.
 * showTopRightMenu() opens the menu through openTopRightMenu(), waits for the chosen value,
 * compares it with the entry strings and starts the matching dialog or quits. The menu widget
 * covers the whole window, so it sees presses outside its panel, and it follows the window's size
 * through an event filter. Placement is split into plain functions: menuRect() measures the
 * button, menuRectFor() picks the side and menuTopLeft() turns that into a clamped corner. The
 * about dialog at the end is one of the dialogs a choice can open.
 */
#include "app/modules/settings/top_right_menu.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/foundation/app_version.h"
#include "app/modules/settings/feedback_dialog.h"
#include "app/modules/settings/settings_names.h"
#include "app/modules/settings/settings_texts.h"
#include "app/modules/settings/system_settings_dialog.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_row.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_colors.h"
#include "common/futures.h"

#ifndef VORLENTA_WEBSITE_URL
// A build may define the macro itself. It has to be a string literal, because productWebsite()
// puts it into QStringLiteral.
#define VORLENTA_WEBSITE_URL "https://vorlenta.invalid"
#endif

namespace app::settings {
namespace {

// An entry's label is centred between these margins (the hover fill's own).
constexpr int kRowInset = 4;
// Title and content share this width so that their left and right edges line up.
constexpr int kAboutWidth = 330;

// The website's host name as a link: blue, one line, ending in an ellipsis; a click
// opens the address.
class LinkText : public QWidget {
 public:
  LinkText(const QString& text, std::function<void()> open, QWidget* parent)
      : QWidget(parent), text_(text), open_(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetricsF fm(font());
    // Rounded up, because a width of 80.3 cut to 80 would make paintEvent() elide text that should
    // fit.
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
  }
  // A minimum width of zero lets a layout squeeze the link below its text; paintEvent() then
  // shortens the text to the width that is left.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  QString text() const { return text_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release has to be inside the link, so a press that is dragged off it opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
  }
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setFont(font());
    p.setPen(widgets::ThemeColors::announcement(QStringLiteral("blue"), widgets::isDark(theme)));
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignTop,
               QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  std::function<void()> open_;
};

QWidget* h1Title(const QString& text, int width, QWidget* parent) {
  const AppTheme& theme = themeOf(parent);
  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* label = new widgets::ElidedLabel(text, h1.font(theme), h1.color, parent);
  label->setFixedWidth(width);
  return label;
}

}  // namespace

QUrl productWebsite() { return QUrl(QStringLiteral(VORLENTA_WEBSITE_URL)); }

// ---- placement ----

MenuRelativeRect menuRectFor(const QRect& button, int overlayWidth) {
  const int x = button.x();
  const int y = button.y();
  const int w = button.width();
  const int h = button.height();
  MenuRelativeRect r;
  r.top = r.bottom = y + h;
  // In an overlay 800 wide, a button at x 680 needs 680 + 100 = 780, within 792, so the menu is
  // left-aligned at 680. A button at x 750 that is 30 wide would need 850, so left becomes 780 and
  // right 20.
  if (x + kTopRightMenuWidth > overlayWidth - kTopRightMenuEdge) {
    r.left = x + w;
    r.right = overlayWidth - (x + w);
  } else {
    // Equal values select left alignment in menuTopLeft(), which aligns right only when left is
    // the larger.
    r.left = r.right = x;
  }
  return r;
}

MenuRelativeRect menuRect(const QWidget* button) {
  if (!button) return {};
  const QWidget* overlay = button->window();
  // A button that is its own window has no overlay to be placed in. The zero result ends up in the
  // top left corner, 8 px from both edges, once menuTopLeft() has clamped it.
  if (!overlay || overlay == button || button->width() <= 0 || overlay->width() <= 0) return {};
  const QPoint topLeft = button->mapTo(overlay, QPoint(0, 0));
  return menuRectFor(QRect(topLeft, button->size()), overlay->width());
}

QPoint menuTopLeft(const MenuRelativeRect& rect, const QSize& overlay, const QSize& menu) {
  // For left 780 and right 20 in an overlay 800 wide, a menu of 100 gets x = 800 - 20 - 100 = 680,
  // which puts its right edge on 780, the button's own.
  int x = rect.left > rect.right ? overlay.width() - rect.right - menu.width() : rect.left;
  int y = rect.top;
  const int maxX = overlay.width() - kTopRightMenuEdge - menu.width();
  const int maxY = overlay.height() - kTopRightMenuEdge - menu.height();
  // The lower bound is applied last. When the menu is larger than the overlay, maxX or maxY falls
  // below the edge distance, and the menu then keeps its top left corner in view and overflows on
  // the far side.
  x = std::max(kTopRightMenuEdge, std::min(x, maxX));
  y = std::max(kTopRightMenuEdge, std::min(y, maxY));
  return {x, y};
}

int menuMaxHeight(int screenHeight) {
  // A height of 1000 gives 700; a height of 150 gives 105, which is raised to 128.
  return std::max(int(std::floor(screenHeight * 0.7)), kTopRightMenuMinHeight);
}

// ---- TopRightMenu ----

TopRightMenu::TopRightMenu(QWidget* button, bool withQuit) : QWidget(button->window()), button_(button) {
  setObjectName(QStringLiteral("top-right-menu"));
  // Mouse events the menu doesn't accept stop here instead of reaching the window underneath.
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  const bool dark = widgets::isDark(themeOf(button));
  auto* frame = new widgets::PopupPanelFrame(widgets::PopupPanelFrame::standardLook(dark), this);
  auto* column = new QWidget(frame);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, kTopRightMenuPadding, 0, kTopRightMenuPadding);
  layout->setSpacing(0);
  std::vector<TopRightMenuEntry> entries(kTopRightMenuEntries.begin(), kTopRightMenuEntries.end());
  if (withQuit) entries.push_back(kTopRightMenuQuitEntry);
  for (const TopRightMenuEntry& e : entries) {
    const QString value = QString::fromUtf8(e.value);
    widgets::MenuRow::Fields fields;
    fields.text = QString::fromUtf8(e.label);
    fields.value = value;
    fields.height = kTopRightMenuRowHeight;
    fields.inset = kRowInset;
    fields.centred = true;
    auto* row = new widgets::MenuRow(std::move(fields), column);
    // `value` is captured by copy, so each row reports its own entry after the loop has moved on.
    connect(row, &QAbstractButton::clicked, this, [this, value] { finish(value); });
    // row() finds a row by this name, so the prefix has to be the same in both places.
    row->setObjectName(QStringLiteral("top-right-menu-") + value);
    layout->addWidget(row);
  }
  frame->setContent(column);
  panel_ = frame;
  // Four entries give 4 * 30 + 2 * 8 = 136, and the quit entry makes it 166.
  const int content = int(entries.size()) * kTopRightMenuRowHeight + 2 * kTopRightMenuPadding;
  // The room is the window's height (never more than the screen's).
  const QScreen* screen = button->screen();
  int roomHeight = screen ? screen->geometry().height() : content;
  if (const QWidget* window = button->window(); window && window->height() > 0)
    roomHeight = std::min(roomHeight, window->height());
  // In a window 150 high the limit is 128, so the panel becomes shorter than the 136 its four rows
  // ask for.
  panel_->setFixedSize(kTopRightMenuWidth, std::min(content, menuMaxHeight(roomHeight)));
  if (parentWidget()) parentWidget()->installEventFilter(this);
  place();
  show();
  raise();
  // Escape arrives through keyPressEvent(), which needs the keyboard focus.
  setFocus();
}

QWidget* TopRightMenu::row(const QString& value) const {
  return findChild<QWidget*>(QStringLiteral("top-right-menu-") + value);
}

void TopRightMenu::place() {
  // The menu takes the window's size first, because the next line clamps the panel against size().
  if (parentWidget()) setGeometry(parentWidget()->rect());
  panel_->move(menuTopLeft(menuRect(button_), size(), panel_->size()));
}

// A row click, an outside press and Escape all end here. finished_ is set before done() is
// emitted, so a listener that calls back in changes nothing. Deletion is deferred because the call
// can come from one of the menu's own event handlers.
void TopRightMenu::finish(std::optional<QString> value) {
  if (finished_) return;
  finished_ = true;
  hide();
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  emit done(std::move(value));
  deleteLater();
}

void TopRightMenu::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // A press on the panel's padding is swallowed and leaves the menu open.
  if (!panel_->geometry().contains(event->position().toPoint())) finish(std::nullopt);
}

void TopRightMenu::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape) finish(std::nullopt);
}

bool TopRightMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

QFuture<std::optional<QString>> openTopRightMenu(QWidget* button, TopRightMenu** shown, bool withQuit) {
  // Without a button the result is ready at once with no value, the same as a dismissal, and
  // `shown` is not written.
  if (!button || !button->window()) return futures::readyFuture(std::optional<QString>());
  auto* menu = new TopRightMenu(button, withQuit);
  if (shown) *shown = menu;
  auto p = futures::makePromise<std::optional<QString>>();
  QObject::connect(menu, &TopRightMenu::done, [p](std::optional<QString> value) { futures::resolve(p, value); });
  return p->future();
}

bool offersQuit(const SettingsServices& services) {
  // When the services have no trayShown callback the tray's state is unknown, and quit is not
  // offered.
  return services.quit && services.trayShown && !services.trayShown();
}

QFuture<void> showTopRightMenu(QWidget* button, const SettingsServices& services) {
  // The choice comes after this function has returned, so the button is held by a guarded pointer
  // and the services by copy.
  QPointer<QWidget> context(button);
  auto p = futures::makePromise<void>();
  futures::whenDone(openTopRightMenu(button, nullptr, offersQuit(services)), [p, context, services](QFuture<std::optional<QString>> f) {
    std::optional<QString> value;
    try {
      value = futures::takeResult(f);
    } catch (...) {
    }
    // A dismissal, a failed result or a button destroyed in the meantime completes the future
    // without opening a dialog.
    if (!value || !context) return futures::resolve(p);
    QFuture<void> dialog;
    if (*value == QLatin1String("settings")) {
      dialog = showSystemSettingsDialog(context, services);
    } else if (*value == QLatin1String("update")) {
      // Without an update service a ready future stands in for the dialog, so this entry completes
      // on the same path as the others.
      dialog = services.checkUpdate ? services.checkUpdate(context) : QtFuture::makeReadyFuture();
    } else if (*value == QLatin1String("feedback")) {
      dialog = showFeedbackDialog(context, services);
    } else if (*value == QLatin1String("about")) {
      dialog = showAppAboutDialog(context, services);
    } else if (*value == QLatin1String("quit")) {
      if (services.quit) services.quit();
      return futures::resolve(p);
    } else {
      return futures::resolve(p);
    }
    // The dialog's result is not read; its end is enough to complete the caller's future.
    futures::whenDone(dialog, [p](QFuture<void>) { futures::resolve(p); });
  });
  return p->future();
}

// ---- about ----

AboutDialog::AboutDialog(const SettingsServices& services, QWidget* parent) : DialogCard(parent) {
  setObjectName(QStringLiteral("about-dialog"));
  const AppTheme& theme = themeOf(parent);
  const AppTextStyle body = AppTextStyle::body(theme);
  auto* content = new QWidget(this);
  content->setFixedWidth(kAboutWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* version = new widgets::ElidedLabel(AppVersion::value(), body.font(theme), body.color, content);
  version->setObjectName(QStringLiteral("about-version"));
  column->addWidget(widgets::dialogLabelRow(content, QString::fromUtf8(texts::kAboutVersionLabel), version));
  column->addSpacing(8);
  // An invalid or empty address from the services falls back to the built-in one.
  const QUrl site = services.website.isValid() && !services.website.isEmpty() ? services.website : productWebsite();
  auto open = services.openUrl;
  // The link shows just the host, while a click opens the full address. Both captures are copies,
  // because `services` is a reference that may not live as long as the dialog. The cast to void
  // gives both branches of the conditional the same type.
  auto* link = new LinkText(site.host(), [site, open] { open ? open(site) : (void)QDesktopServices::openUrl(site); },
                            content);
  link->setObjectName(QStringLiteral("about-website"));
  // The font can be set after construction because sizeHint() and paintEvent() read font() each
  // time they run.
  link->setFont(body.font(theme));
  link_ = link;
  column->addWidget(widgets::dialogLabelRow(content, QString::fromUtf8(texts::kAboutWebsiteLabel), link));
  close_ = new widgets::DialogButton(widgets::DialogButton::Kind::text, QString::fromUtf8(texts::kClose), this);
  setParts(h1Title(QString::fromUtf8(texts::kAboutTitle), kAboutWidth, this), content, {close_});
  connect(close_, &QPushButton::clicked, this, [this] { emit done(true); });
}

QFuture<void> showAppAboutDialog(QWidget* context, const SettingsServices& services, AboutDialog** shown) {
  auto* dialog = new AboutDialog(services, context ? context->window() : nullptr);
  auto* overlay = new widgets::ModalOverlay(context, dialog);
  if (shown) *shown = dialog;
  return widgets::finishWith<bool>(overlay, dialog, &AboutDialog::done) | vorlenta::futures::then([](std::optional<bool>) {});
}

}  // namespace app::settings
