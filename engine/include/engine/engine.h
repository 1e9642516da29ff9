#pragma once
// Host side of the engine layer: loading the app library, running an entry point
// in a view widget, the next-frame callback and forced redraw, and plugin
// registrars.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_interface.h"
#include "engine/binary_messenger.h"

class QLibrary;

namespace engine {

// Loads the app library once per process.
class AppLoader {
 public:
  // Loads `path` (normally <exe dir>/data/libapp.so). On failure returns null and
  // sets `error`. The library stays loaded for the rest of the process.
  static AppLibrary* load(const QString& path, QString* error);
  // <folder of the running executable>/data/libapp.so
  static QString defaultLibraryPath();
};

// The widget an engine draws into. The host places it in its window.
class EngineView : public QWidget {
  Q_OBJECT
 public:
  explicit EngineView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;

 signals:
  void painted();
};

struct EngineProject {
  QString assetsPath;
  std::vector<std::string> entrypointArgs;
};

// Hands an error that escaped an event handler to the engines' handlers (the main
// engine's first). False when no handler took it.
bool dispatchUncaughtError(const std::string& error);

class PluginRegistrar {
 public:
  PluginRegistrar(BinaryMessenger& messenger, QWidget* view, std::string name)
      : messenger_(messenger), view_(view), name_(std::move(name)) {}
  BinaryMessenger& messenger() { return messenger_; }
  QWidget* view() { return view_; }
  const std::string& pluginName() const { return name_; }

 private:
  BinaryMessenger& messenger_;
  QWidget* view_;
  std::string name_;
};

// One engine: an entry point of the app running in its own view with its own
// messenger. The host talks to it through messenger().
class Engine : public EngineContext {
 public:
  // Null (with `error` set) when the entry point is unknown or fails to start.
  // `beforeStart` runs once the engine's messenger and view exist and before the
  // entry point runs, so that the host's channels answer the app's first calls.
  static std::unique_ptr<Engine> create(AppLibrary& library, const std::string& entrypoint,
                                        const EngineProject& project, QString* error,
                                        const std::function<void(Engine&)>& beforeStart = nullptr);
  ~Engine() override;

  // Host side of the messenger.
  BinaryMessenger& hostMessenger() { return link_.hostSide(); }
  EngineView* engineView() { return view_; }
  // Hands the view to a parent; the engine keeps track of it either way.
  QWidget* takeView() { return view_; }

  // Runs once, when the engine has produced its next frame.
  void setNextFrameCallback(std::function<void()> cb);
  // Asks for a frame even when nothing changed. An engine produces no frame before
  // the app has drawn its first content (scheduleFrame from the app); a request made
  // earlier is served then.
  void forceRedraw();

  // Plugins live on the main engine only; the registrar is owned by the engine.
  PluginRegistrar* registrarForPlugin(const std::string& name);

  // EngineContext
  BinaryMessenger& messenger() override { return link_.engineSide(); }
  QWidget* view() override { return view_; }
  const std::string& entrypoint() const override { return entrypoint_; }
  const std::vector<std::string>& entrypointArgs() const override { return project_.entrypointArgs; }
  std::string assetsPath() const override { return project_.assetsPath.toStdString(); }
  std::string hostVersion() const override;
  void scheduleFrame() override {
    contentReady_ = true;
    forceRedraw();
  }
  void setUncaughtErrorHandler(UncaughtErrorHandler handler) override;

 private:
  Engine(std::string entrypoint, EngineProject project);
  void deliverFrame();

  std::string entrypoint_;
  EngineProject project_;
  MessengerLink link_;
  QPointer<EngineView> view_;  // deleted with the engine (or earlier by its Qt parent)
  std::unique_ptr<AppInstance> instance_;
  std::function<void()> nextFrame_;
  bool framePending_ = false;
  bool contentReady_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace engine
