#pragma once
// The content of one reminder pop-up window: title bar (drag to move), header, the
// read-only detail, the attachments, and the bottom bar (complete or the system
// action with its countdown, mute toggle, edit, snooze menu). Every press becomes an
// action sent through `send`; the main engine does the work and closes the window.
// User texts are shown as plain text.

#include <QFrame>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/modules/alarm/popup_window/reminder_popup_logic.h"
#include "engine/encodable_value.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace app::widgets::editor {
class RichTextEditor;
}

namespace app::alarm {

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

  bool muted() const { return muted_; }
  const SysCountdown& countdown() const { return *countdown_; }
  QMenu* snoozeMenu() const { return snoozeMenu_; }
  QTimer& countdownTimer() { return timer_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildTitleBar();
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildAttachments();
  QWidget* buildBottomBar();
  void refresh();
  void onPrimary();
  void onDetailContextMenu(const QPoint& pos);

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
  widgets::editor::RichTextEditor* detail_ = nullptr;
};

}  // namespace app::alarm
