/*
 * Maps each window mode to its name and texts through tables indexed by the enum's value, and
 * works out the window height from the change log's size.
 */
#include "app/modules/update/update_window_mode.h"

#include <algorithm>
#include <cmath>

namespace app::update {
namespace {

// Rows follow the order of UpdateWindowMode, as do the names in kNames; a new mode needs its place
// in both.
constexpr std::array<UpdateWindowTexts, 5> kTexts{{
    {"新版本已就绪 - 栖木工作台", "新版本已就绪，请重启客户端以完成更新！", "稍后", "close", "立即更新", "update"},
    {"发现新版本 - 栖木工作台", "发现新版本，是否现在更新？", "取消", "close", "更新", "openMainAndDownload"},
    {"更新失败 - 栖木工作台",
     "发现新版本，多次尝试自动更新失败，可能同时更新用户较多，建议你从官网下载完整安装包覆盖安装进行升级！", "取消",
     "close", "去官网", "gotoWebsite"},
    {"发现新版本 - 栖木工作台", "此版本需要更新后才能继续使用客户端。", "退出客户端", "quit", "立即更新",
     "openMainAndDownload"},
    {"新版本已就绪 - 栖木工作台", "此版本需要更新后才能继续使用客户端。", "退出客户端", "quit", "立即更新",
     "update"},
}};

constexpr std::array<const char*, 5> kNames{"ready", "confirm", "failed", "force", "forceReady"};

}  // namespace

QString modeName(UpdateWindowMode mode) { return QString::fromLatin1(kNames[size_t(mode)]); }

UpdateWindowMode modeFromName(const QString& name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == QLatin1String(kNames[i])) return UpdateWindowMode(i);
  return UpdateWindowMode::ready;
}

const UpdateWindowTexts& textsFor(UpdateWindowMode mode) { return kTexts[size_t(mode)]; }

double computeUpdateWindowHeight(int chars, int lines, bool showChangelog) {
  double content = 150;
  if (showChangelog && lines > 0) {
    double effective = lines;
    // Estimates wrapping at 30 characters a line from the average length: 100 characters in 2
    // lines give ceil(50 / 30) = 2 rows each, 4 in all, so 4 * 17 + 27 + 150 + 24 = 269.
    if (chars > 0) effective *= std::ceil(double(chars) / lines / 30.0);
    content = std::min(effective, 6.0) * 17 + 27 + 150;
  }
  return std::clamp(content + 24, 150.0, 460.0);
}

QString normaliseChangelog(const QString& changelog) {
  QString text = changelog.trimmed();
  text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return text;
}

int changelogLines(const QString& normalised) {
  // Empty text needs its own case, since split would return one empty part. Blank lines count.
  return normalised.isEmpty() ? 0 : int(normalised.split(QLatin1Char('\n')).size());
}

}  // namespace app::update
