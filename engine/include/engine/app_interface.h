#pragma once
// The boundary between the host and the app library (data/libapp.so).
//
// The app library exports one C function, `vorlenta_app_library`, that returns its
// AppLibrary. The host starts one engine per window by entry-point name; each
// engine gets an EngineContext of its own (messenger, view widget, arguments), so
// nothing engine-local is shared through C++ statics. Everything crosses the
// boundary as encoded bytes over the messenger or as Qt widgets placed in the
// engine's view.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"

class QWidget;

namespace engine {

inline constexpr int kAppAbiVersion = 1;

// Entry-point names the host starts: the one list both sides read (the channel
// contracts of common/channels/ name their engine by these constants).
inline constexpr const char* kEntryMain = "main";
inline constexpr const char* kEntryReminderWindow = "reminderWindowMain";
inline constexpr const char* kEntryUpdateWindow = "updateWindowMain";
inline constexpr const char* kEntryAnnotateWindow = "annotateWindowMain";
inline constexpr const char* kEntryPinToolbar = "pinToolbarMain";

// What the host gives each engine it starts.
class EngineContext {
 public:
  virtual ~EngineContext() = default;
  virtual BinaryMessenger& messenger() = 0;  // the engine's side of its messenger
  virtual QWidget* view() = 0;               // the widget the engine builds its UI in
  virtual const std::string& entrypoint() const = 0;
  virtual const std::vector<std::string>& entrypointArgs() const = 0;  // main engine only
  virtual std::string assetsPath() const = 0;                          // data/assets
  virtual std::string hostVersion() const = 0;                         // the build's version
  // Asks the host for a new frame (the view's content changed).
  virtual void scheduleFrame() = 0;
  // Receives errors that escape an event handler of the process (the exception's
  // text); answers true when it handled them, and the process then runs on. The
  // main engine's handler is asked first.
  using UncaughtErrorHandler = std::function<bool(const std::string& error)>;
  virtual void setUncaughtErrorHandler(UncaughtErrorHandler handler) = 0;
};

// One running engine of the app. Destroying it tears down the app's widgets and
// channels of that engine.
class AppInstance {
 public:
  virtual ~AppInstance() = default;
};

class AppLibrary {
 public:
  virtual ~AppLibrary() = default;
  virtual int abiVersion() const = 0;
  virtual bool hasEntrypoint(const std::string& name) const = 0;
  // Null when the entry point is unknown or the engine could not start.
  virtual std::unique_ptr<AppInstance> start(const std::string& entrypoint, EngineContext& context) = 0;
};

}  // namespace engine

extern "C" {
using VorlentaAppLibraryFn = engine::AppLibrary* (*)();
}
#define VORLENTA_APP_LIBRARY_SYMBOL "vorlenta_app_library"
