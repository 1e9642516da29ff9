#include "app/core/gate/app_gate_logic.h"

namespace app::gate {

GateScreen screenFor(bool ready, const LoginState& state) {
  if (!ready) return GateScreen::spinner;
  if (!state.loggedIn && state.hadLogin) return GateScreen::login;
  if (state.loggedIn && state.pendingDeletion) return GateScreen::recovery;
  return GateScreen::home;
}

std::chrono::seconds effectiveSyncInterval(std::optional<int> seconds) {
  if (!seconds || *seconds < 1) return kDefaultSyncInterval;
  return std::chrono::seconds(*seconds);
}

std::chrono::seconds effectiveStatsInterval(std::optional<int> seconds) {
  if (!seconds || *seconds < 1) return kDefaultStatsInterval;
  return std::chrono::seconds(*seconds);
}

QString startupUpdateCheckLine(bool hasContext, const QString& version, const std::optional<QString>& updateVersion) {
  return QStringLiteral("[UPDATE] 启动检查: ctx=") + (hasContext ? QStringLiteral("ok") : QStringLiteral("NULL")) +
         QStringLiteral(" ver=") + version + QStringLiteral(" hasUpdate=") + updateVersion.value_or(QStringLiteral("none"));
}

std::optional<QString> hotkeyFailureMessage(const QString& canonical) {
  if (canonical.isEmpty()) return std::nullopt;
  return QStringLiteral("快捷键 ") + canonical +
         QStringLiteral(" 注册失败：可能已被系统或其他应用占用，请换一个组合键或检查「系统设置 → 键盘 → 键盘快捷键」");
}

}  // namespace app::gate
