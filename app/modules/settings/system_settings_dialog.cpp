/*
 * Edits two stored switches in memory and writes them back once the user confirms. load() fills
 * the members from the preferences and separately asks the host for its real start state. A click
 * on a row flips a member, and rebuild() copies both members to the boxes. confirm() runs a chain
 * of asynchronous steps (first preference, second preference, host switch) on copies taken at its
 * start, so the chain can outlive the dialog. confirming_ keeps a second chain from starting while
 * one is under way.
 */
#include "app/modules/settings/system_settings_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/modules/settings/click_row.h"
#include "app/modules/settings/settings_names.h"
#include "app/modules/settings/settings_prefs.h"
#include "app/modules/settings/settings_texts.h"
#include "app/widgets/controls/rounded_checkbox.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "common/futures.h"

namespace app::settings {
namespace {

constexpr int kSettingsDialogWidth = 330;
constexpr int kCheckboxSide = 16;
constexpr int kCheckboxGap = 10;
constexpr qreal kRowRadius = 6;

// A whole-row clickable checkbox with its label; hovering tints the row.
class CheckRow : public ClickRow {
 public:
  // The row hands `flip` to its base and does not change the box itself. The dialog's toggle flips
  // its own member, then rebuild() calls setChecked(), so the box can't drift from the value that
  // confirm() stores.
  CheckRow(const QString& label, std::function<void()> flip, QWidget* parent)
      : ClickRow(label, std::move(flip), parent) {
    const AppTheme& theme = themeOf(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(0);
    box_ = new widgets::RoundedCheckbox(true, theme.palette.accent, kCheckboxSide, this);
    row->addWidget(box_, 0, Qt::AlignVCenter);
    row->addSpacing(kCheckboxGap);
    const AppTextStyle body = AppTextStyle::body(theme);
    row->addWidget(new widgets::ElidedLabel(label, body.font(theme), body.color, this), 1, Qt::AlignVCenter);
  }
  void setChecked(bool on) { box_->setChecked(on); }
  bool isChecked() const { return box_->isChecked(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Without hovering nothing is painted, so the background behind the row shows through.
    if (!hovered()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(themeOf(this).textButton.overlay);
    p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
  }
  void changeEvent(QEvent* event) override {
    // The box was given the accent as a plain colour when it was made, so a theme change has to
    // hand it the new one.
    if (event->type() == QEvent::ThemeChange) box_->setColor(themeOf(this).palette.accent);
    QWidget::changeEvent(event);
  }

 private:
  widgets::RoundedCheckbox* box_;
};

}  // namespace

SystemSettingsDialog::SystemSettingsDialog(const SettingsServices& services, QWidget* parent)
    : DialogCard(parent), services_(services) {
  setObjectName(QStringLiteral("system-settings-dialog"));
  const AppTheme& theme = themeOf(parent);
  auto* content = new QWidget(this);
  content->setFixedWidth(kSettingsDialogWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  launchRow_ = new CheckRow(QString::fromUtf8(texts::kAutoLaunch), [this] { toggleAutoLaunch(); }, content);
  launchRow_->setObjectName(QStringLiteral("settings-auto-launch"));
  updateRow_ = new CheckRow(QString::fromUtf8(texts::kAutoUpdate), [this] { toggleAutoUpdate(); }, content);
  updateRow_->setObjectName(QStringLiteral("settings-auto-update"));
  column->addWidget(launchRow_);
  column->addWidget(updateRow_);

  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* title = new widgets::ElidedLabel(QString::fromUtf8(texts::kSettingsTitle), h1.font(theme), h1.color, this);
  title->setFixedWidth(kSettingsDialogWidth);
  cancel_ = new widgets::DialogButton(widgets::DialogButton::Kind::text, QString::fromUtf8(texts::kCancel), this);
  confirm_ = new widgets::DialogButton(widgets::DialogButton::Kind::filled, QString::fromUtf8(texts::kConfirm), this);
  setParts(title, content, {cancel_, confirm_});
  connect(cancel_, &QPushButton::clicked, this, [this] { emit done(false); });
  connect(confirm_, &QPushButton::clicked, this, &SystemSettingsDialog::confirm);
  load();
}

void SystemSettingsDialog::load() {
  if (services_.prefs) {
    try {
      // Both values are read into locals before either member is set. If the second read throws,
      // the members keep their matching start values instead of a mix of stored and default.
      SettingsPrefs prefs(*services_.prefs);
      const bool launch = prefs.autoLaunch();
      const bool update = prefs.autoUpdate();
      autoLaunch_ = launch;
      autoUpdate_ = update;
    } catch (...) {
      // The start values stay.
    }
  }
  rebuild();
  if (!services_.autostartState) return;
  // The host may answer after the dialog is gone, so the callback holds a guarded pointer and
  // checks it before touching a member.
  QPointer<SystemSettingsDialog> self(this);
  QFuture<std::optional<bool>> state;
  try {
    state = services_.autostartState();
  } catch (...) {
    return;
  }
  futures::whenDone(state, [self](QFuture<std::optional<bool>> f) {
    std::optional<bool> value;
    try {
      value = futures::takeResult(f);
    } catch (...) {
      return;
    }
    // A failed or empty answer leaves systemAutostart_ empty, which confirm() takes as "unknown"
    // and therefore leaves the host alone.
    if (!self || !value) return;
    self->systemAutostart_ = value;
    self->rebuild();
  });
}

void SystemSettingsDialog::rebuild() {
  // The rows are kept as QWidget* because CheckRow is local to this source. The cast holds as long
  // as the constructor makes both rows as CheckRow.
  static_cast<CheckRow*>(launchRow_)->setChecked(autoLaunch_);
  static_cast<CheckRow*>(updateRow_)->setChecked(autoUpdate_);
}

void SystemSettingsDialog::toggleAutoLaunch() {
  autoLaunch_ = !autoLaunch_;
  rebuild();
}

void SystemSettingsDialog::toggleAutoUpdate() {
  autoUpdate_ = !autoUpdate_;
  rebuild();
}

void SystemSettingsDialog::confirm() {
  // A second press during the chain is dropped. The flag is cleared in finish(), so every path
  // below has to end there.
  if (confirming_) return;
  confirming_ = true;
  QPointer<SystemSettingsDialog> self(this);
  // The choices and the services are copied, so a toggle made while the steps run does not change
  // what is being stored.
  const bool launch = autoLaunch_;
  const bool update = autoUpdate_;
  const std::optional<bool> system = systemAutostart_;
  SettingsServices services = services_;

  // Step 3: close, or show the failure and stay open.
  auto finish = [self, services](bool ok) {
    if (!self) return;
    // Cleared before the outcome is handled, so after a refused switch the confirm button works
    // again.
    self->confirming_ = false;
    if (ok) {
      emit self->done(true);
    } else if (services.snack) {
      services.snack(QString::fromUtf8(texts::kAutostartFailed));
    }
  };
  // Step 2: the host's switch, only when its state is known and differs.
  auto switchAutostart = [launch, system, services, finish] {
    // With a host state of true and a choice of true, nothing is called and the dialog closes.
    // With true and false, setAutostart(false) runs and its answer decides. A host without a
    // switch counts as a failure once the states differ.
    if (!system || *system == launch) return finish(true);
    if (!services.setAutostart) return finish(false);
    QFuture<bool> set;
    try {
      set = services.setAutostart(launch);
    } catch (...) {
      return finish(false);
    }
    futures::whenDone(set, [finish](QFuture<bool> f) {
      bool ok = false;
      try {
        ok = futures::takeResult(f);
      } catch (...) {
      }
      finish(ok);
    });
  };
  // Step 1: the preferences; an error in the first skips the second.
  if (!services.prefs) return switchAutostart();
  // Shared ownership keeps the preferences object alive until the last write has ended: both
  // callbacks capture it, though the second does not use it.
  auto prefs = std::make_shared<SettingsPrefs>(*services.prefs);
  QFuture<bool> first;
  try {
    first = prefs->setAutoLaunch(launch);
  } catch (...) {
    return switchAutostart();
  }
  futures::whenDone(first, [prefs, update, switchAutostart](QFuture<bool> f) {
    bool ok = false;
    try {
      ok = futures::takeResult(f);
    } catch (...) {
    }
    // A write that throws or answers false still goes on to the host switch, so the chain always
    // reaches finish().
    if (!ok) return switchAutostart();
    QFuture<bool> second;
    try {
      second = prefs->setAutoUpdate(update);
    } catch (...) {
      return switchAutostart();
    }
    // The second write's result is not read; its completion alone starts the host switch.
    futures::whenDone(second, [prefs, switchAutostart](QFuture<bool>) { switchAutostart(); });
  });
}

QFuture<void> showSystemSettingsDialog(QWidget* context, const SettingsServices& services,
                                       SystemSettingsDialog** shown) {
  auto* dialog = new SystemSettingsDialog(services, context ? context->window() : nullptr);
  auto* overlay = new widgets::ModalOverlay(context, dialog);
  if (shown) *shown = dialog;
  // The answer carried by done() is dropped, so the caller learns that the dialog has ended but
  // not whether it was confirmed.
  return widgets::finishWith<bool>(overlay, dialog, &SystemSettingsDialog::done) | vorlenta::futures::then([](std::optional<bool>) {});
}

}  // namespace app::settings
