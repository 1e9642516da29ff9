/*
 * Shows a tray icon with a two-entry menu and turns what the user does there into signals. The
 * menu is built once in the constructor, while add() creates the icon when needed and remove()
 * destroys it, so the two calls can alternate. Icon events go through handleActivation, which
 * passes left clicks straight on and debounces right clicks by the injected clock.
 */
#include "host/tray_icon.h"

#include <QCursor>
#include <QMenu>
#include <ctime>

#include "host/app_icon.h"
#include "host/native_log.h"

namespace host {
namespace {

int64_t uptimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TrayIcon::TrayIcon(std::function<int64_t()> nowMs, QObject* parent)
    : QObject(parent), nowMs_(nowMs ? std::move(nowMs) : std::function<int64_t()>(uptimeMs)) {
  menu_ = std::make_unique<QMenu>();
  QAction* show = menu_->addAction(QStringLiteral("显示主界面"));
  show->setData(kTrayMenuShow);
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("退出"));
  quit->setData(kTrayMenuQuit);
  connect(menu_.get(), &QMenu::triggered, this, [this](QAction* a) {
    if (a->data().toInt() == kTrayMenuShow) emit showRequested();
    else if (a->data().toInt() == kTrayMenuQuit) emit quitRequested();
  });
}

TrayIcon::~TrayIcon() { remove(); }

bool TrayIcon::add() {
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>(appIcon());
    icon_->setToolTip(QStringLiteral("栖木工作台"));
    // The menu is shown here, not by the tray host, so that the debounce applies.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::handleActivation);
  }
  icon_->show();
  const bool shown = isShown();
  if (!shown) NativeLog("[TRAY] no system tray: icon not shown yet");
  return shown;
}

bool TrayIcon::isShown() const {
  return icon_ && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::remove() {
  if (menu_) menu_->hide();
  if (icon_) icon_->hide();
  // The activated connection goes with the icon, so the next add() builds and connects a new one.
  icon_.reset();
}

void TrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger) {
    emit leftClicked();
    return;
  }
  if (reason != QSystemTrayIcon::Context) return;
  // A refused click leaves the accepted time alone: after one at 1000, 1150 is refused and 1200
  // passes.
  if (!debounce_.accept(nowMs_())) return;
  menu_->popup(QCursor::pos());
  emit menuShown();
}

}  // namespace host
