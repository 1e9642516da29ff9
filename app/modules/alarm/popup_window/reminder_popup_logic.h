#pragma once
// What a reminder pop-up shows, read from its start data, and its system-action
// countdown. Pure: the window widgets draw from these.

#include <QColor>
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/encodable_value.h"

namespace app::alarm {

// The start data as the pop-up reads it; missing or mistyped values fall back.
struct PopupContent {
  int windowId = 0;
  QString title, icon, priorityText, categoryName, groupName, cycleText, triggerText, advanceText;
  QString execDisplayName, shutdownText, detailDelta, attachments = QStringLiteral("[]");
  QString sysAction;
  int priority = 0;
  bool muteState = false;
  std::vector<std::pair<int, bool>> canSnooze;  // minutes → offered, in the order given

  static PopupContent fromPayload(const engine::EncodableValue& payload);

  // "<category> - <group> - 栖木提醒" without the empty parts.
  QString titleBarText() const;
  // "<cycle> · <time> · （<lead>）" without the empty parts.
  QString scheduleLine() const;
  // "立即关机", "立即重启", "立即执行" or none.
  std::optional<QString> sysActionLabel() const;
  // Whether the snooze length is offered (true when the offer does not name it).
  bool snoozeOffered(int minutes) const;
  bool anySnoozeOffered() const;
};

// The colour of a priority's text by its stored code.
QColor priorityColor(int code, bool dark);

// The system action's countdown: 60 seconds, one tick a second, "executeSystem" once
// at 0 or on a press. Paused by an edit, resumed by the main engine.
class SysCountdown {
 public:
  enum class State { Idle, Running, Paused, Fired };
  static constexpr int kSeconds = 60;

  // `timer(true)` starts the 1-second ticks, `timer(false)` stops them; `fire` sends
  // the action.
  SysCountdown(std::function<void(bool)> timer, std::function<void()> fire)
      : timer_(std::move(timer)), fire_(std::move(fire)) {}

  void start();
  void tick();
  void fireNow();
  void pause();
  void resume();

  State state() const { return state_; }
  int remaining() const { return remaining_; }
  bool fired() const { return state_ == State::Fired; }

 private:
  std::function<void(bool)> timer_;
  std::function<void()> fire_;
  State state_ = State::Idle;
  int remaining_ = kSeconds;
};

// Moving the window from its title bar: a press, then a move more than 5 px away
// asks the host to drag, once per press.
class TitleDrag {
 public:
  void press(QPointF at) { start_ = at; }
  // True when this move starts the drag.
  bool move(QPointF at);
  void release() { start_.reset(); }

 private:
  std::optional<QPointF> start_;
};

}  // namespace app::alarm

namespace app::alarm {

// The natural size of a PNG or JPEG from its header bytes (no decoding); none for
// other or short data.
std::optional<QSize> peekImageSize(const QByteArray& bytes);

// The size an inline image of the detail is shown at: `widthFraction` (0 < f) of 520,
// limited to 5 … 520; else the natural size fitted into 260 x 210 (at least 40 wide);
// 260 square without a natural size.
QSizeF detailImageDisplaySize(std::optional<QSize> natural, std::optional<double> widthFraction = std::nullopt);

// The top-left corner of a code block's menu (140 px wide): 5 px under its button,
// starting at the button's left edge, pulled left so that it ends at least 8 px before
// the screen's right edge (never past the left edge).
QPointF codeMenuPosition(const QRectF& button, double screenWidth);

}  // namespace app::alarm
