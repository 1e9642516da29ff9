#pragma once
// Once the program has begun to end, no window takes input. While a UserInputBlock
// lives, a filter on the application object drops every input event (keys and
// shortcuts, pointer and wheel, touch and tablet, drops, context menus, input
// methods) for every object of the process, also those the window system queued
// before the block began. Blocks may overlap; input flows again when the last one goes.
// GUI thread only.

#include <QEvent>

namespace vorlenta {

class UserInputBlock {
 public:
  UserInputBlock();
  ~UserInputBlock();
  UserInputBlock(const UserInputBlock&) = delete;
  UserInputBlock& operator=(const UserInputBlock&) = delete;

  // A block is in place.
  static bool active();
  // The events a block drops.
  static bool isInput(QEvent::Type type);
};

}  // namespace vorlenta
