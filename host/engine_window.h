#pragma once
// An app engine hosted in a top-level window of the host: the window's widget, the
// engine started at an entry point with its view inside the widget, the engine's
// bootstrap channel (where the app gets its start data) and the further channels the
// host serves on that engine. The channels are set up before the entry point runs, so
// they answer from the app's first call on. The secondary windows, the annotate
// window and the pin toolbar are each one.
//
// Torn down in this order: the widget is hidden, the engine goes (with its view and
// the app's widgets), then the channels (the last added first, the bootstrap channel
// last), then the widget.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/method_channel.h"

namespace host {

class EngineWindow {
 public:
  explicit EngineWindow(std::unique_ptr<QWidget> widget);
  ~EngineWindow();
  EngineWindow(const EngineWindow&) = delete;
  EngineWindow& operator=(const EngineWindow&) = delete;

  // What the window's engine runs and the channels it is served.
  struct Start {
    engine::AppLibrary* library = nullptr;
    std::string entrypoint;
    engine::EngineProject project;
    std::string bootstrapChannel;  // its name
    engine::MethodCallHandler bootstrapHandler;
    // Adds the window's further channels (addChannel); may be empty.
    std::function<void(EngineWindow&)> setupChannels;
  };

  // Starts the engine; the bootstrap channel, then the further channels are set up
  // before the entry point runs. The view goes into the widget's layout when it has
  // one, else it becomes the widget's child. False when there is no library, or the
  // engine or its view could not be made (`error` tells why when the engine failed);
  // engine() then shows what was made.
  bool start(const Start& run, QString* error = nullptr);

  // A channel on the engine's messenger served by `handler`, owned by this window.
  // Only from `setupChannels` or after a start.
  engine::MethodChannel& addChannel(const std::string& name, engine::MethodCallHandler handler);

  // The bootstrap channel; null before a start.
  engine::MethodChannel* bootstrap() const { return bootstrap_; }
  QWidget* widget() const { return widget_.get(); }
  engine::Engine* engine() const { return engine_.get(); }
  // The engine's view; null without an engine.
  QWidget* view() const;

 private:
  std::unique_ptr<QWidget> widget_;
  std::unique_ptr<engine::Engine> engine_;
  engine::BinaryMessenger* messenger_ = nullptr;
  std::vector<std::unique_ptr<engine::MethodChannel>> channels_;  // the bootstrap channel first
  engine::MethodChannel* bootstrap_ = nullptr;
};

}  // namespace host
