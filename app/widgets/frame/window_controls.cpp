/*
 * Provides the minimise, maximise and close buttons and keeps the maximise icon in step with the
 * window. Clicks flow from WinBtn::tapped through a stored action to the window manager client.
 * State flows back through the listener callbacks and through refreshMaximized, which asks for it
 * asynchronously. Both paths end in setMaximized, whose counter lets a late answer be recognised
 * and dropped.
 */
#include "app/widgets/frame/window_controls.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/core/foundation/debug_log.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/frame/frame_assets.h"
#include "common/futures.h"

namespace app::frame {
namespace {

// A window call whose failure is only logged: the button has nothing to undo.
void logFailure(QFuture<void> future, QObject* context, const char* what) {
  // Takes context as the receiver of the continuation; the callers pass the controls themselves.
  future | vorlenta::futures::onFailed(context, [what](const std::exception& e) {
    dlog(QStringLiteral("[window] %1 失败: %2").arg(QString::fromUtf8(what), QString::fromUtf8(e.what())));
  });
}

}  // namespace

WinBtn::WinBtn(QString iconPath, int iconOffsetY, bool isClose, std::function<void()> action, QWidget* parent)
    : TapWidget(parent),
      iconPath_(std::move(iconPath)),
      iconOffsetY_(iconOffsetY),
      isClose_(isClose),
      action_(std::move(action)) {
  setFixedSize(kWidth, kHeight);
}


void WinBtn::setIcon(const QString& iconPath) {
  iconPath_ = iconPath;
  update();
}

void WinBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& pal = theme().palette;
  const bool hovered = isHovered(), pressed = isPressed();
  QColor icon = pal.textPrimary;
  if (isClose_ && (hovered || pressed)) {
    // Pressed is tested first because a pressed button is normally hovered too. darker(115)
    // divides the colour's brightness by 1.15.
    p.fillRect(rect(), pressed ? pal.error.darker(115) : pal.error);
    icon = Qt::white;
  } else if (pressed || hovered) {
    QColor tint = pal.textPrimary;
    // The tint is the text colour at low opacity, so it follows the theme: 7 % on hover, 14 %
    // while pressed.
    tint.setAlphaF(pressed ? 0.14 : 0.07);
    p.fillRect(rect(), tint);
  }
  // With a 50 x 34 button and a 14 px icon the centred corner is (18, 10); the minimise button's
  // offset of -3 moves it up to (18, 7).
  const QPointF topLeft((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0 + iconOffsetY_);
  drawIcon(p, iconPath_, topLeft, QSize(kIconSize, kIconSize), icon);
}

void WinBtn::tapped() {
  if (action_) action_();
}

WindowControls::WindowControls(window::WindowManagerClient* windows, QWidget* parent)
    : QWidget(parent), windows_(windows) {
  minimize_ = new WinBtn(QString::fromUtf8(kMinimizeIcon), -3, false,
                         [this] {
                           if (windows_) logFailure(windows_->minimize(), this, "minimize");
                         },
                         this);
  maximize_ = new WinBtn(QString::fromUtf8(kMaximizeIcon), 0, false, [this] { toggleMaximize(); }, this);
  close_ = new WinBtn(QString::fromUtf8(kCloseIcon), 0, true,
                      [this] {
                        // The window goes to the tray; quitting is the tray's business.
                        if (windows_) logFailure(windows_->hide(), this, "hide");
                      },
                      this);
  minimize_->setAccessibleName(QStringLiteral("minimize"));
  maximize_->setAccessibleName(QStringLiteral("maximize"));
  close_->setAccessibleName(QStringLiteral("close"));
  // The row is drawn 1 px higher than its slot (the title bar is 35 px, the buttons 34).
  setFixedSize(3 * WinBtn::kWidth, WinBtn::kHeight);
  minimize_->move(0, 0);
  maximize_->move(WinBtn::kWidth, 0);
  close_->move(2 * WinBtn::kWidth, 0);

  if (windows_) {
    // Starts listening first, then asks for the current state, as the window may already be
    // maximised when the controls are created.
    windows_->addListener(this);
    refreshMaximized();
  }
}

WindowControls::~WindowControls() {
  // The client outlives the controls, so it must not keep a pointer to a destroyed listener.
  if (windows_) windows_->removeListener(this);
}


void WindowControls::setMaximized(bool maximized) {
  // Counts every call, even one that sets the same value, because that too is newer than a pending
  // answer.
  ++stateStamp_;
  maximized_ = maximized;
  maximize_->setIcon(QString::fromUtf8(maximized ? kRestoreIcon : kMaximizeIcon));
}

void WindowControls::toggleMaximize() {
  setMaximized(!maximized_);
  if (!windows_) return;
  // maximized_ was flipped above, so it now names the wanted state: true asks for maximise.
  logFailure(maximized_ ? windows_->maximize() : windows_->unmaximize(), this,
             maximized_ ? "maximize" : "unmaximize");
}

void WindowControls::refreshMaximized() {
  if (!windows_) return;
  // The continuation is dropped when the controls are gone before the answer.
  // A click or a window event after the question knows better than its answer.
  const quint64 asked = stateStamp_;
  // If the counter is 4 when the question goes out and a click raises it to 5, the answer no
  // longer matches and is ignored. A failed question leaves the flag as it is.
  windows_->isMaximized()
      | vorlenta::futures::then(this,
            [this, asked](bool maximized) {
              if (asked == stateStamp_ && maximized != maximized_) setMaximized(maximized);
            })
      | vorlenta::futures::onFailed(this, [](const std::exception&) {});
}

void WindowControls::onWindowMaximize() { setMaximized(true); }
void WindowControls::onWindowUnmaximize() { setMaximized(false); }
void WindowControls::onWindowResize() { refreshMaximized(); }

}  // namespace app::frame
