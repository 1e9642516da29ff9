#pragma once
// The host's main window: hosts the main engine (the app at entry point "main")
// and, while it is created, wires up the rest of the host in a fixed order.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/method_channel.h"

namespace host {

struct HostProject {
  engine::AppLibrary* library = nullptr;
  engine::EngineProject engineProject;  // assets folder and entry-point arguments
};

class HostMainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HostMainWindow(HostProject project);
  ~HostMainWindow() override;

  // Creates the window hidden at `origin`/`size` (logical pixels) and runs OnCreate.
  // False when the main engine cannot be started; nothing is shown then.
  bool create(const QString& title, QPoint origin, QSize size);

  bool suppressShow() const { return suppressShow_; }
  engine::Engine* mainEngine() const { return engine_.get(); }

 signals:
  void firstFrameShown();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  bool onCreate();
  void onDestroy();
  void onFirstFrame();
  void registerPlugins();
  void registerNativeChannels();

  HostProject project_;
  std::unique_ptr<engine::Engine> engine_;
  bool suppressShow_ = false;
  bool destroyed_ = false;
};

}  // namespace host
