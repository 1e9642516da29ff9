#pragma once
// The pin toolbar window's app (entry "pinToolbarMain"): the tool row in pin mode,
// the options bar of the current tool and at most one drop-down panel, with a hover
// tip above. It draws nothing itself: every action goes to the host on
// "vorlenta/pin_toolbar" and comes back as the annotate page's state on
// "vorlenta/pin_toolbar_bootstrap". After each change it measures its content and
// tells the host its size, menu direction and visible region.

#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_model.h"
#include "engine/method_channel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace engine {
class EngineContext;
class AppInstance;
}  // namespace engine

namespace app::screenshot {

class ToolRow;
class ToolOptionsBar;

class PinToolbarApp : public QWidget {
 public:
  explicit PinToolbarApp(engine::BinaryMessenger& messenger, QWidget* parent = nullptr);
  ~PinToolbarApp() override;

  const PinToolbarModel& model() const { return model_; }
  ToolRow* toolRow() const { return row_; }
  ToolOptionsBar* optionsBar() const { return options_; }
  QWidget* panel() const { return panel_; }
  QWidget* tipBar() const { return tip_; }

  void handleInit(const engine::EncodableMap& map);
  void handleState(const engine::EncodableMap& map);
  // Lays the content out for the model and schedules a measurement pass.
  void applyWindowSize();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void send(const char* method, engine::EncodableMap args = {});
  void setStyle(const std::string& key, const engine::EncodableValue& value);
  void scrollStyle(const std::string& key, double dy);
  void onHoverTip(const std::optional<QString>& text, const QRect& anchor);
  void togglePanel(bool* flag);
  void relayout();
  void rebuildPanel();
  void measure();
  double buttonX(QWidget* button) const;

  std::unique_ptr<engine::MethodChannel> bootstrap_, toolbar_;
  PinToolbarModel model_;
  ToolRow* row_ = nullptr;
  ToolOptionsBar* options_ = nullptr;
  QWidget* panel_ = nullptr;
  QWidget* tip_ = nullptr;  // the hover tip bar
  QWidget* panelContent_ = nullptr;
  int panelKind_ = 0;  // 0 none, 1 arrow, 2 font, 3 size
  int pendingPasses_ = 0;
};

// The engine entry "pinToolbarMain".
std::unique_ptr<engine::AppInstance> runPinToolbarWindow(engine::EngineContext& context);

}  // namespace app::screenshot
