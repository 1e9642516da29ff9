#pragma once
// An editor whose owner goes away while edits are still under way (a paste waiting for
// the clipboard, a picture being read, an attachment being added): what they bring is
// part of the editor's content, so the editor lives on out of view until they have
// landed, and the owner's leave-taking (the save of what is unsaved) runs then.

#include <QList>
#include <functional>

class QObject;
class QWidget;

namespace app::widgets::editor {

class RichTextEditor;

// Runs `goAway` once the edits under way of `editor` have landed; at once when none is
// under way (or there is no editor). Until then `holder` (the editor, or the widget that
// holds it with its parts) and `kept` (what reads the editor when `goAway` runs: the
// owner's session) are taken out of their parents, so that they outlive the owner that
// is going, and shown nowhere; they are deleted after `goAway`. Called while the owner
// is being destroyed, before its children go.
void goAwayAfterEdits(RichTextEditor* editor, QWidget* holder, QList<QObject*> kept, std::function<void()> goAway);

}  // namespace app::widgets::editor
