#pragma once
// The home screen of the main window: a spinner until the start-up work is done, then,
// following the login state, the login page, the account-recovery page or the child
// (the home page). It owns the gate's controller (periodic work, reactions) and shows
// the controller's messages in a snack bar.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/core/gate/app_gate_controller.h"
#include "app/widgets/theme/app_theme.h"

class QStackedLayout;

namespace app::widgets {

class ProgressSpinner;
class SnackBar;

class AppGate : public QWidget {
  Q_OBJECT
 public:
  using PageFactory = std::function<QWidget*()>;

  // `home` becomes the gate's child. The login and recovery pages come from their
  // factories each time they are shown (absent: a plain placeholder) and go when the
  // gate shows another screen.
  AppGate(QWidget* home, gate::GateHooks hooks, gate::GateTimerFactory& timers = gate::GateTimerFactory::qt(),
          QWidget* parent = nullptr);
  ~AppGate() override;

  void setLoginPageFactory(PageFactory factory) { loginFactory_ = std::move(factory); }
  void setRecoveryPageFactory(PageFactory factory) { recoveryFactory_ = std::move(factory); }


  // The login state changed (the account's state tells the gate).
  void onLoginStateChanged(const std::optional<gate::LoginState>& previous, const gate::LoginState& next);

  gate::AppGateController& controller() { return *controller_; }
  gate::GateScreen screen() const { return shown_; }
  QWidget* currentPage() const;
  SnackBar* snackBar() const { return snack_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void styleFallbackPage(QWidget* page);
  QWidget* pageFor(gate::GateScreen screen);
  void dropPage(QPointer<QWidget>& page);

  std::unique_ptr<gate::AppGateController> controller_;
  QStackedLayout* stack_;
  ProgressSpinner* spinner_;
  QPointer<QWidget> home_;
  QPointer<QWidget> login_;
  QPointer<QWidget> recovery_;
  PageFactory loginFactory_;
  PageFactory recoveryFactory_;
  SnackBar* snack_;
  gate::GateScreen shown_ = gate::GateScreen::spinner;
};

}  // namespace app::widgets
