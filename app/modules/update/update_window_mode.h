#pragma once
// The five forms of the update window, their texts and buttons, and the window's
// height for a change log. Shared by the main engine's prompts (which size the window
// before it exists) and the window's own engine.

#include <QString>
#include <QStringList>
#include <array>

namespace app::update {

enum class UpdateWindowMode { ready, confirm, failed, force, forceReady };

// "ready", "confirm", "failed", "force", "forceReady".
QString modeName(UpdateWindowMode mode);
// The mode named exactly so; any other text (another letter case included): ready.
UpdateWindowMode modeFromName(const QString& name);

struct UpdateWindowTexts {
  const char* title;
  const char* message;
  const char* secondaryLabel;
  const char* secondaryMethod;
  const char* primaryLabel;
  const char* primaryMethod;
};

const UpdateWindowTexts& textsFor(UpdateWindowMode mode);

// The window height in logical pixels for a change log of `chars` characters in
// `lines` lines, shown or not: 150 without one, up to six lines of 17 px plus 27 with
// one, then 24 more, clamped to 150..460.
double computeUpdateWindowHeight(int chars, int lines, bool showChangelog);

// The change log as the window shows it: trimmed, each backslash followed by "n"
// turned into a line break.
QString normaliseChangelog(const QString& changelog);
// The number of lines of a normalised change log: 0 when empty.
int changelogLines(const QString& normalised);

}  // namespace app::update
