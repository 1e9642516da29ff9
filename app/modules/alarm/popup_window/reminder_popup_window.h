#pragma once
// The content of one reminder pop-up window: title bar (drag to move), header, the
// read-only detail, the attachments, and the bottom bar (complete or the system
// action with its countdown, mute toggle, edit, snooze menu). Every press becomes an
// action sent through `send`; the main engine does the work and closes the window.
// User texts are shown as plain text. The pop-up follows the desktop's light or dark
// mode while it is open.

#include <QFrame>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/modules/alarm/popup_window/reminder_popup_logic.h"
#include "engine/encodable_value.h"

class QLabel;
class QAction;
class QMenu;
class QPalette;
class QPushButton;
class QToolButton;

namespace app::widgets {
struct AppTheme;
class ThemeFade;
}
namespace app::platform {
class AnimationSwitch;
class DesktopColorScheme;
}
namespace app::widgets::editor {
class InlineImageObject;
class RichTextEditor;
}

namespace app::alarm {

// Whether the desktop's palette is a dark one.
bool paletteIsDark(const QPalette& palette);

class ReminderPopupWindow : public QFrame {
  Q_OBJECT

 public:
  using Send = std::function<void(const QString& action, const engine::EncodableMap& extra)>;

  ReminderPopupWindow(PopupContent content, bool dark, Send send, std::function<void()> startDragging,
                      QWidget* parent = nullptr);
  ~ReminderPopupWindow() override;

  // From the main engine.
  void setMuted(bool muted);
  void resumeCountdown();
  // Copies the detail's selection (Control+C, the host's "copy").
  void copySelection();
  // Repaints everything in the light or dark theme (the desktop switched), cross-faded
  // over 200 ms unless the desktop's animations are off.
  void setDark(bool dark);
  // The desktop's animations switch that theme changes follow (null: always animated).
  void setAnimations(const platform::AnimationSwitch* animations);
  // The colour scheme the desktop states, which wins over the application palette while
  // it states dark or light (null: the palette alone). It must outlive the pop-up or be
  // a QObject that goes first.
  void followColorScheme(const platform::DesktopColorScheme* scheme);
  widgets::ThemeFade* themeFade() const { return fade_; }

  bool dark() const { return dark_; }
  widgets::editor::RichTextEditor* detail() const { return detail_; }
  widgets::editor::InlineImageObject* detailImages() const { return images_; }
  // The menus of the detail: the image menu ("另存为…"), the text menu ("复制") and a code
  // block's menu ("复制代码"). `open` shows one at a global position and answers the
  // chosen entry; tests replace it.
  using MenuOpener = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
  void setMenuOpener(MenuOpener open) { openMenu_ = std::move(open); }
  // A secondary click in the detail at a viewport position.
  void detailSecondaryClick(const QPoint& viewportPos);

  bool muted() const { return muted_; }
  const SysCountdown& countdown() const { return *countdown_; }
  QMenu* snoozeMenu() const { return snoozeMenu_; }
  QTimer& countdownTimer() { return timer_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* buildTitleBar();
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildAttachments();
  QWidget* buildBottomBar();
  void refresh();
  void onPrimary();
  void applyTheme();
  void followDesktop(QEvent* event);
  // Dark as the desktop asks for it now: its stated scheme, else the application palette.
  bool desktopWantsDark() const;
  void takeDesktop();
  void applyDetailStyles();
  bool onDetailPress(const QPointF& viewportPos);
  void openCodeMenu(const QTextBlock& line);
  QLabel* tinted(QLabel* label, std::function<QColor(const widgets::AppTheme&)> color);
  QWidget* filled(QWidget* widget, std::function<QColor(const widgets::AppTheme&)> color);
  const widgets::AppTheme& theme() const;

  PopupContent content_;
  bool dark_;
  Send send_;
  std::function<void()> startDragging_;
  bool muted_;
  TitleDrag drag_;
  QTimer timer_;
  std::unique_ptr<SysCountdown> countdown_;
  QWidget* titleBar_ = nullptr;
  QPushButton* primary_ = nullptr;
  QPushButton* mute_ = nullptr;
  QToolButton* snooze_ = nullptr;
  QMenu* snoozeMenu_ = nullptr;
  QPushButton* edit_ = nullptr;
  widgets::editor::RichTextEditor* detail_ = nullptr;
  widgets::editor::InlineImageObject* images_ = nullptr;
  std::vector<std::pair<QLabel*, std::function<QColor(const widgets::AppTheme&)>>> tinted_;
  std::vector<std::pair<QWidget*, std::function<QColor(const widgets::AppTheme&)>>> filled_;
  std::vector<QLabel*> chips_;
  MenuOpener openMenu_;
  bool desktopDark_ = false;  // the desktop's brightness last seen
  QPointer<const platform::DesktopColorScheme> scheme_;
  widgets::ThemeFade* fade_ = nullptr;  // a child of this panel
};

}  // namespace app::alarm
