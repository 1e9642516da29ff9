#include "app/main/app_main.h"

#include <QVBoxLayout>
#include <QWidget>

namespace app {
namespace {

// The content of one engine. Destroying it removes the widgets it put in the view.
class EngineContent : public engine::AppInstance {
 public:
  explicit EngineContent(engine::EngineContext& context) : context_(context) {
    root_ = new QWidget(context.view());
    root_->setObjectName(QString::fromStdString(context.entrypoint()));
    auto* layout = context.view()->layout();
    if (!layout) layout = new QVBoxLayout(context.view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);
  }
  ~EngineContent() override { delete root_; }

  QWidget* root() const { return root_; }

 private:
  engine::EngineContext& context_;
  QWidget* root_ = nullptr;
};

}  // namespace

std::unique_ptr<engine::AppInstance> runMain(engine::EngineContext& context) {
  // Start-up order of the main engine:
  //   1. application version (from the host)
  //   2. launch arguments from the host
  //   3. single-instance guard
  //   4. error hooks into the debug log
  //   5. token migration into the secure store, update housekeeping
  //   6. main window setup
  //   7. host bridges, recent emojis
  //   8. account scope
  //   9. legacy data move into the scope folder
  //  10. database key, encryption upgrade, synchronous opening
  //  11. media key
  //  12. reminder-window bridge, update-window handlers, logout handler
  //  13. the app's screens
  // Each step is added by the module that owns it; for now the frame is empty.
  auto content = std::make_unique<EngineContent>(context);
  context.scheduleFrame();
  return content;
}

std::unique_ptr<engine::AppInstance> runSecondary(engine::EngineContext& context) {
  auto content = std::make_unique<EngineContent>(context);
  context.scheduleFrame();
  return content;
}

}  // namespace app
