/*
 * Reads a reminder's start data into plain values and makes the decisions the pop-up's widgets
 * leave out: texts, snooze offers, colours, sizes and positions. Data enters through
 * PopupContent::fromPayload, which puts a default in place of whatever is missing or has the wrong
 * type, and the text methods then work on the stored fields alone. SysCountdown is a state machine
 * that learns of time only through tick() and acts only through its two callbacks, so it owns no
 * timer. The image and menu functions at the end are arithmetic on their arguments and keep no
 * state.
 */
#include "app/modules/alarm/popup_window/reminder_popup_logic.h"

#include "app/widgets/theme/theme_colors.h"

#include <QLineF>
#include <algorithm>
#include <QStringList>

namespace app::alarm {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// The result points into the map, so it holds only while the map lives unchanged.
const EncodableValue* member(const EncodableMap& map, const char* key) {
  auto it = map.find(EncodableValue(std::string(key)));
  return it == map.end() ? nullptr : &it->second;
}

// The fallback stands in for a missing key and for a value that is not a string; an empty string
// that is present is kept.
QString text(const EncodableMap& map, const char* key, const QString& fallback = {}) {
  const EncodableValue* v = member(map, key);
  const auto* s = v ? v->getIf<std::string>() : nullptr;
  return s ? QString::fromStdString(*s) : fallback;
}

// Whole numbers may come in any of three types; a double loses its fraction (2.9 gives 2). Other
// types give none, which fromPayload turns into 0.
std::optional<int64_t> number(const EncodableValue& v) {
  if (const auto* i = v.getIf<int32_t>()) return *i;
  if (const auto* l = v.getIf<int64_t>()) return *l;
  if (const auto* d = v.getIf<double>()) return static_cast<int64_t>(*d);
  return std::nullopt;
}

}  // namespace

PopupContent PopupContent::fromPayload(const EncodableValue& payload) {
  PopupContent c;
  const auto* map = payload.getIf<EncodableMap>();
  if (!map) {
    for (int m : {5, 10, 20, 30, 60}) c.canSnooze.emplace_back(m, true);
    return c;
  }
  if (const EncodableValue* id = member(*map, "windowId")) c.windowId = static_cast<int>(number(*id).value_or(0));
  c.title = text(*map, "title");
  c.icon = text(*map, "icon");
  c.priorityText = text(*map, "priorityText");
  c.categoryName = text(*map, "categoryName");
  c.groupName = text(*map, "groupName");
  c.cycleText = text(*map, "cycleText");
  c.triggerText = text(*map, "triggerText");
  c.advanceText = text(*map, "advanceText");
  c.execDisplayName = text(*map, "execDisplayName");
  c.shutdownText = text(*map, "shutdownText");
  c.detailDelta = text(*map, "detailDelta");
  c.attachments = text(*map, "attachments", QStringLiteral("[]"));
  c.sysAction = text(*map, "sysAction");
  if (const EncodableValue* p = member(*map, "priority")) c.priority = static_cast<int>(number(*p).value_or(0));
  if (const EncodableValue* m = member(*map, "muteState")) c.muteState = m->getIf<bool>() && *m->getIf<bool>();
  const EncodableValue* snooze = member(*map, "canSnooze");
  if (const auto* offer = snooze ? snooze->getIf<EncodableMap>() : nullptr) {
    for (const auto& [key, value] : *offer) {
      std::optional<int> minutes;
      // Keys come as text or as integers. Text that is no number counts as 0 minutes, and a key of
      // another type is dropped.
      if (const auto* s = key.getIf<std::string>()) {
        bool ok = false;
        const int n = QString::fromStdString(*s).toInt(&ok);
        minutes = ok ? n : 0;
      } else if (auto n = key.getIf<int32_t>()) {
        minutes = *n;
      } else if (auto l = key.getIf<int64_t>()) {
        minutes = static_cast<int>(*l);
      }
      if (minutes) c.canSnooze.emplace_back(*minutes, value.getIf<bool>() && *value.getIf<bool>());
    }
  } else {
    // Reached when the offer is absent or not a map. An empty map does not come here: it leaves
    // the list empty, and anySnoozeOffered() then answers false.
    for (int m : {5, 10, 20, 30, 60}) c.canSnooze.emplace_back(m, true);
  }
  return c;
}

QString PopupContent::titleBarText() const {
  QStringList parts;
  for (const QString& s : {categoryName, groupName})
    if (!s.isEmpty()) parts << s;
  parts << QStringLiteral("栖木提醒");
  return parts.join(QStringLiteral(" - "));
}

QString PopupContent::scheduleLine() const {
  QStringList parts;
  if (!cycleText.isEmpty()) parts << cycleText;
  if (!triggerText.isEmpty()) parts << triggerText;
  if (!advanceText.isEmpty()) parts << QStringLiteral("（%1）").arg(advanceText);
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> PopupContent::sysActionLabel() const {
  if (sysAction == QLatin1String("shutdown")) return QStringLiteral("立即关机");
  if (sysAction == QLatin1String("restart")) return QStringLiteral("立即重启");
  if (sysAction == QLatin1String("exec")) return QStringLiteral("立即执行");
  return std::nullopt;
}

// The first entry for a length decides; later duplicates are not looked at.
bool PopupContent::snoozeOffered(int minutes) const {
  for (const auto& [m, offered] : canSnooze)
    if (m == minutes) return offered;
  return true;
}

bool PopupContent::anySnoozeOffered() const {
  for (const auto& [m, offered] : canSnooze)
    if (offered) return true;
  return false;
}

QColor priorityColor(int code, bool dark) {
  const auto& palette = widgets::ThemeColors::of(dark ? widgets::Brightness::dark : widgets::Brightness::light);
  switch (code) {
    case 1:
      return palette.accent;
    case 2:
      return QColor(0xE8863C);
    case 3:
      return palette.error;
    default:
      return palette.textSecondary;
  }
}

void SysCountdown::start() {
  // Stopping first leaves the timer off when the next line returns early. remaining_ is not reset,
  // so a countdown paused at 42 goes on from 42.
  timer_(false);
  if (state_ == State::Fired || remaining_ <= 0) return;
  state_ = State::Running;
  timer_(true);
}

void SysCountdown::tick() {
  if (state_ != State::Running) return;
  // From 60, the sixtieth tick reaches 0 and fires.
  --remaining_;
  if (remaining_ > 0) return;
  fireNow();
}

void SysCountdown::fireNow() {
  if (state_ == State::Fired) return;
  // Set before the callbacks run, so a call back into this object from fire_ finds Fired and
  // cannot send twice.
  state_ = State::Fired;
  timer_(false);
  fire_();
}

void SysCountdown::pause() {
  if (state_ != State::Running) return;
  timer_(false);
  state_ = State::Paused;
}

void SysCountdown::resume() {
  // An Idle countdown stays idle here, so resuming cannot start one that never ran.
  if (state_ != State::Paused) return;
  start();
}

bool TitleDrag::move(QPointF at) {
  if (!start_) return false;
  // Measured from the press, not from the last move; exactly 5 px is not enough.
  if (QLineF(*start_, at).length() <= 5.0) return false;
  start_.reset();
  return true;
}

}  // namespace app::alarm

namespace app::alarm {

std::optional<QSize> peekImageSize(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  // The PNG branch reads up to byte 23, the end of the height field.
  if (n < 24) return std::nullopt;
  auto be32 = [&](qsizetype at) { return (quint32(b[at]) << 24) | (quint32(b[at + 1]) << 16) | (quint32(b[at + 2]) << 8) | b[at + 3]; };
  auto be16 = [&](qsizetype at) { return (int(b[at]) << 8) | b[at + 1]; };
  if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) {
    return QSize(int(be32(16)), int(be32(20)));
  }
  if (b[0] == 0xFF && b[1] == 0xD8) {
    qsizetype i = 2;
    // The bound keeps the furthest read, i + 8, inside the data.
    while (i < n - 9) {
      if (b[i] != 0xFF) {
        ++i;
        continue;
      }
      const unsigned char marker = b[i + 1];
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        // A JPEG frame header stores the height before the width.
        const int h = be16(i + 5), w = be16(i + 7);
        if (w > 0 && h > 0) return QSize(w, h);
        return std::nullopt;
      }
      i += 2;
    }
  }
  return std::nullopt;
}

QSizeF detailImageDisplaySize(std::optional<QSize> natural, std::optional<double> widthFraction) {
  double width;
  if (widthFraction && *widthFraction > 0) {
    width = std::clamp(*widthFraction * 520.0, 5.0, 520.0);
  } else if (!natural || natural->width() <= 0) {
    width = 260;
  } else if (natural->width() <= 260 && natural->height() <= 210) {
    width = natural->width();
  } else {
    // The tighter limit wins: 520 x 420 scales by 0.5 to 260 x 210. A 100 x 2100 strip would be 10
    // wide, is raised to 40, and so becomes 840 high.
    const double scale = std::min(260.0 / natural->width(), natural->height() > 0 ? 210.0 / natural->height() : 1e9);
    width = std::max(40.0, natural->width() * scale);
  }
  double height = width;
  if (natural && natural->width() > 0 && natural->height() > 0) height = natural->height() * width / natural->width();
  return QSizeF(width, height);
}

QPointF codeMenuPosition(const QRectF& button, double screenWidth) {
  constexpr double kMenuWidth = 140;
  constexpr double kMargin = 8;
  double left = button.left();
  // With a width of 600, a button at 540 would end the menu at 680, so it starts at 452.
  if (left + kMenuWidth > screenWidth - kMargin) left = std::max(0.0, screenWidth - kMenuWidth - kMargin);
  return {left, button.bottom() + 5};
}

}  // namespace app::alarm
