/*
 * Swallows user input across the whole application while at least one block object exists. Blocks
 * nest through a shared count: the first installs an event filter on the application object, and
 * the last one destroyed deletes it. Other events, such as timers and painting, pass through.
 */
#include "common/input_block.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace vorlenta {
namespace {

class InputFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true ends delivery, so the watched object never sees the event.
    if (UserInputBlock::isInput(event->type())) return true;
    return QObject::eventFilter(watched, event);
  }
};

int gBlocks = 0;
QPointer<InputFilter> gFilter;

}  // namespace

UserInputBlock::UserInputBlock() {
  if (gBlocks++ > 0) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  gFilter = new InputFilter;
  // Qt requires a filter to live in the same thread as the object it watches, so the move must
  // come before the install.
  gFilter->moveToThread(app->thread());
  app->installEventFilter(gFilter);
}

UserInputBlock::~UserInputBlock() {
  if (--gBlocks > 0) return;
  // The pointer is null when no application existed at the first block; deleting null does
  // nothing.
  delete gFilter.data();  // leaves the application's filters with it
}

bool UserInputBlock::active() { return gBlocks > 0; }

bool UserInputBlock::isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace vorlenta
