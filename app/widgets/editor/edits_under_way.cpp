/*
 * Keeps an editor with pending edits alive after its owner goes, by cutting it loose with its
 * companions, then runs the leave-taking and deletes them.
 */
#include "app/widgets/editor/edits_under_way.h"

#include <QPointer>
#include <QWidget>

#include "app/widgets/editor/rich_text_editor.h"

namespace app::widgets::editor {

void goAwayAfterEdits(RichTextEditor* editor, QWidget* holder, QList<QObject*> kept, std::function<void()> goAway) {
  if (!editor || !editor->hasEditsUnderWay()) {
    if (goAway) goAway();
    return;
  }
  if (!holder) holder = editor;
  // Guarded pointers, because an object may be destroyed before the edits land.
  QList<QPointer<QObject>> owned;
  holder->hide();
  holder->setParent(nullptr);
  owned << QPointer<QObject>(holder);
  for (QObject* o : kept) {
    if (!o) continue;
    o->setParent(nullptr);
    owned << QPointer<QObject>(o);
  }
  // The editor is among what is kept: its waiters run while it lives.
  editor->whenEditsLanded(editor, [owned, goAway] {
    // Runs before the deletions are queued, because it may still read these objects.
    if (goAway) goAway();
    for (const QPointer<QObject>& o : owned) {
      if (o) o->deleteLater();
    }
  });
}

}  // namespace app::widgets::editor
