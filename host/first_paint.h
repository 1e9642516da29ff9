#pragma once
// Work that waits for a window's first painted frame: what the user does not need to
// see the window (pre-warming engines, start-up figures) runs after it, not before.

#include <functional>

class QWidget;

namespace host {

// Runs `fn` once on the event loop after `window`'s first exposed frame was painted
// and handed to the display (at the latest 3 s after this call when the display never
// exposes it). A window that is not visible (kept hidden in the tray) paints nothing:
// `fn` then runs on the next turn of the loop. Nothing runs when the window goes first.
void afterFirstPaint(QWidget* window, std::function<void()> fn);

}  // namespace host
