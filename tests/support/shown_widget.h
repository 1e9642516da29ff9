#pragma once
// The widget a user sees, among those below a root: a closed dialog or menu waits
// hidden for its deletion beside the one that replaced it, and a widget added to a
// shown parent shows a turn later. Tests that act on a widget made by a load, a rebuild
// or an opening dialog look it up here, under waitUntil.

#include <QString>
#include <QWidget>

namespace testutil {

// The last visible widget of type W below `root` (named `name`, when given), or nullptr.
template <class W>
W* shownChild(const QWidget* root, const QString& name = QString()) {
  W* last = nullptr;
  if (!root) return last;
  for (W* w : root->findChildren<W*>(name))
    if (w->isVisible()) last = w;
  return last;
}

}  // namespace testutil
