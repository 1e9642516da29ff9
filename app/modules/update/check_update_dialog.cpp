/*
 * Walks the user through an update: offer, download, failure or completion, and installation.
 * step_ holds the current state; rebuild() makes the content and buttons for it, and press()
 * interprets a button by the step and its label. startDownload() runs the checker and moves to the
 * next step when the result arrives, while progress signals update the bar in place at a limited
 * rate. closed_ makes late signals and results leave a closed dialog alone, and a download that
 * finishes after closing is announced in a separate window. showCheckUpdateDialog() settles the
 * rollout question before it creates the dialog.
 */
#include "app/modules/update/check_update_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/foundation/app_version.h"
#include "app/core/update/update_state.h"
#include "app/modules/update/check_update_texts.h"
#include "app/modules/update/update_prompts.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_colors.h"
#include "common/futures.h"

namespace app::update {
namespace {

namespace futures = vorlenta::futures;
using widgets::AppTextStyle;
using widgets::AppTheme;
using widgets::themeOf;

constexpr int kDialogWidth = 330;
constexpr int kProgressIntervalMs = 100;  // the shortest time between two shown progresses
constexpr int kBarHeight = 6;
constexpr qreal kBarRadius = 4;

}  // namespace

// The download bar: filled by the fraction, or a short segment while it is unknown.
class CheckUpdateProgressBar : public QWidget {
 public:
  CheckUpdateProgressBar(std::optional<double> fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setFraction(std::optional<double> fraction) {
    // Repeated reports of the same fraction cause no repaint.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.palette.surfaceContainerHighest);
    p.drawRoundedRect(QRectF(rect()), kBarRadius, kBarRadius);
    // A fraction of 1.2 fills the bar and -0.1 leaves just the track. An unknown fraction paints
    // 0.3 of the width, which is 99 px of 330.
    const qreal f = fraction_ ? std::clamp(*fraction_, 0.0, 1.0) : 0.3;
    if (f <= 0) return;
    p.setBrush(theme.palette.accent);
    p.drawRoundedRect(QRectF(0, 0, width() * f, height()), kBarRadius, kBarRadius);
  }

 private:
  std::optional<double> fraction_;
};

namespace {

QColor named(const QWidget* w, const char* name) {
  return widgets::ThemeColors::announcement(QString::fromLatin1(name), widgets::isDark(themeOf(w)));
}

widgets::ElidedLabel* line(QWidget* parent, const QString& text, std::optional<QColor> color = {},
                           bool caption = false) {
  const AppTheme& theme = themeOf(parent);
  // Without a colour the text style picks its own; a given colour replaces it.
  const AppTextStyle style = caption ? AppTextStyle::caption(theme, color) : AppTextStyle::body(theme, color);
  auto* label = new widgets::ElidedLabel(text, style.font(theme), style.color, parent);
  label->setAccessibleName(text);
  return label;
}

}  // namespace

CheckUpdateDialog::CheckUpdateDialog(const CheckUpdateServices& services, bool autoStart, bool outOfRollout,
                                     QWidget* parent)
    : DialogCard(parent), services_(services), autoStart_(autoStart) {
  setObjectName(QStringLiteral("check-update-dialog"));
  const AppTheme& theme = themeOf(parent);
  // This container and the one for the actions stay for the dialog's whole life; rebuild()
  // replaces just what is inside them.
  content_ = new QWidget(this);
  content_->setFixedWidth(kDialogWidth);
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(0);
  actions_ = new QWidget(this);
  actionsLayout_ = new QHBoxLayout(actions_);
  actionsLayout_->setContentsMargins(0, 0, 0, 0);
  actionsLayout_->setSpacing(8);
  const AppTextStyle h1 = AppTextStyle::h1(theme);
  auto* title = new widgets::ElidedLabel(QString::fromUtf8(texts::kTitle), h1.font(theme), h1.color, this);
  title->setFixedWidth(kDialogWidth);
  setParts(title, content_, {actions_});
  progressPacer_ = new QTimer(this);
  progressPacer_->setSingleShot(true);
  progressPacer_->setInterval(kProgressIntervalMs);
  // With reports at 0, 30, 60 and 120 ms, the first is shown at once, the one from 60 at 100 ms
  // and the one from 120 at 200 ms. When an interval passes without a report the timer is not
  // restarted, so the next report is shown immediately.
  connect(progressPacer_, &QTimer::timeout, this, [this] {
    if (!progressPending_ || closed_) return;
    progressPending_ = false;
    showProgress();
    progressPacer_->start();
  });

  // The update as the dialog opens.
  UpdatePrompts& prompts = *services_.prompts;
  update_ = prompts.offeredUpdate();
  const QString current = prompts.runningVersion();
  // An offer counts only when the running version is known and older than the offered one. Being
  // outside the rollout, or having an unknown version, leads to the upToDate step, which words the
  // unknown version differently.
  const bool hasUpdate = !outOfRollout && update_ && versionKnown(current) &&
                         hasNewerVersion(update_->version, current);
  if (hasUpdate) prompts.markPrompted();
  force_ = hasUpdate && update_->force;
  step_ = hasUpdate ? CheckStep::hasUpdate : CheckStep::upToDate;
  // A download that is already running is joined: rebuild() subscribes to its progress. autoStart_
  // has no effect then, since it acts on the hasUpdate step alone.
  if (hasUpdate && prompts.checker().downloading()) step_ = CheckStep::downloading;
  rebuild();
}

CheckUpdateDialog::~CheckUpdateDialog() { unsubscribe(); }

void CheckUpdateDialog::subscribe() {
  // An earlier connection is dropped first; otherwise each report would be handled twice.
  unsubscribe();
  subscription_ = connect(&services_.prompts->checker(), &UpdateChecker::progress, this,
                          [this](const DownloadProgress& progress) {
                            if (closed_) return;
                            // Stored even when the display has to wait, so the timer later shows
                            // the newest report and not the one that set the pending flag.
                            progress_ = progress;
                            // The downloader reports every read: shown at once, then at
                            // most once per interval, the latest when it ends.
                            if (progressPacer_->isActive()) {
                              progressPending_ = true;
                              return;
                            }
                            showProgress();
                            progressPacer_->start();
                          });
}

// The timer can fire after the step has changed. rebuild() has cleared both pointers by then, so
// the call returns without touching widgets that are about to be deleted.
void CheckUpdateDialog::showProgress() {
  // In place: a button pressed while the download runs must still be there when it is
  // released.
  if (step_ != CheckStep::downloading || !bar_ || !progressText_) return;
  bar_->setFraction(progress_ ? progress_->fraction() : std::nullopt);
  const QString text = progress_ ? progress_->text() : QString::fromUtf8(texts::kPreparing);
  progressText_->setText(text);
  progressText_->setAccessibleName(text);
}

void CheckUpdateDialog::unsubscribe() {
  if (subscription_) disconnect(subscription_);
  // The cleared handle is what rebuild() tests to decide whether it still has to subscribe.
  subscription_ = {};
}

void CheckUpdateDialog::closeDialog() {
  if (closed_) return;
  // Set before done() is emitted, so a close or a button press triggered by a listener returns at
  // once.
  closed_ = true;
  unsubscribe();
  emit done(true);
}

QList<widgets::DialogButton*> CheckUpdateDialog::buttons() const {
  // The buttons are taken from the layout and not from the children, because replaced buttons stay
  // children until their deferred deletion. The stretch item has no widget and is skipped.
  QList<widgets::DialogButton*> out;
  for (int i = 0; i < actionsLayout_->count(); ++i)
    if (auto* b = qobject_cast<widgets::DialogButton*>(actionsLayout_->itemAt(i)->widget())) out << b;
  return out;
}

widgets::DialogButton* CheckUpdateDialog::button(const QString& label) const {
  for (widgets::DialogButton* b : buttons())
    if (b->text() == label) return b;
  return nullptr;
}

QStringList CheckUpdateDialog::contentTexts() const {
  QStringList out;
  for (auto* label : content_->findChildren<widgets::ElidedLabel*>()) {
    // Labels of the previous step may still be waiting for deletion. rebuild() has hidden them, so
    // this test leaves them out.
    if (!label->isVisibleTo(content_)) continue;
    out << label->text();
  }
  return out;
}

// Old widgets are hidden and deleted later rather than at once, because a rebuild can be started
// by the click of a button that it replaces. The order matters: clear the pointers, empty both
// layouts, fill the content, add the buttons, then resize.
void CheckUpdateDialog::rebuild() {
  // The content and the buttons are made anew for the current step.
  bar_ = nullptr;
  progressText_ = nullptr;
  while (QLayoutItem* item = contentLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
    if (QLayout* l = item->layout()) delete l;
    delete item;
  }
  while (QLayoutItem* item = actionsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
    delete item;
  }
  const QString current = services_.prompts->runningVersion();
  const QColor red = named(this, "red");
  const QColor grey = named(this, "gray");
  const QColor accent = themeOf(this).palette.accent;
  auto add = [this](QWidget* w, int gapBefore = 0) {
    if (gapBefore > 0) contentLayout_->addSpacing(gapBefore);
    contentLayout_->addWidget(w);
    w->show();  // at once, not on the layout's later turn
  };
  auto labelRow = [this](const QString& label, const QString& value, std::optional<QColor> color) {
    auto* v = line(content_, value, color);
    return widgets::dialogLabelRow(content_, label, v);
  };
  QStringList labels;
  QString filled;
  // Each case adds its content and names its buttons: `labels` become text buttons, and `filled`,
  // when set, becomes the highlighted one after them. press() has to know every label given here.
  switch (step_) {
    case CheckStep::upToDate: {
      auto* head = line(content_, versionKnown(current) ? QString::fromUtf8(texts::kUpToDate)
                                                                 : QString::fromUtf8(texts::kVersionUnknown));
      add(head);
      contentLayout_->setAlignment(head, Qt::AlignHCenter);
      auto* sub = line(content_, QString::fromUtf8(texts::kCurrentVersion) + current, grey, true);
      add(sub, 8);
      contentLayout_->setAlignment(sub, Qt::AlignHCenter);
      labels << QString::fromUtf8(texts::kClose);
      break;
    }
    case CheckStep::hasUpdate:
      add(labelRow(QString::fromUtf8(texts::kNewVersion), update_ ? update_->version : QString(), accent));
      add(labelRow(QString::fromUtf8(texts::kCurrentVersion), current, std::nullopt), 8);
      if (force_) add(line(content_, QString::fromUtf8(texts::kForced), red), 8);
      labels << (force_ ? QString::fromUtf8(texts::kQuitClient) : QString::fromUtf8(texts::kCancel));
      filled = force_ ? QString::fromUtf8(texts::kUpdateNow) : QString::fromUtf8(texts::kUpdate);
      break;
    case CheckStep::downloading: {
      add(line(content_, QString::fromUtf8(texts::kDownloading)));
      bar_ = new CheckUpdateProgressBar(progress_ ? progress_->fraction() : std::nullopt, content_);
      add(bar_, 12);
      progressText_ = line(content_, progress_ ? progress_->text() : QString::fromUtf8(texts::kPreparing), grey, true);
      add(progressText_, 8);
      const bool forced = update_ && update_->force;
      if (!forced) add(line(content_, QString::fromUtf8(texts::kBackground), grey, true), 8);
      // A forced download offers quitting alone. Otherwise there are two ways out with different
      // effects: cancel stops the download, close lets it go on in the background.
      if (forced) {
        labels << QString::fromUtf8(texts::kQuitClient);
      } else {
        labels << QString::fromUtf8(texts::kCancel) << QString::fromUtf8(texts::kClose);
      }
      break;
    }
    case CheckStep::failed:
      add(line(content_, QString::fromUtf8(texts::kFailed) + error_.value_or(QString::fromUtf8(texts::kUnknownReason)), red));
      add(line(content_, QString::fromUtf8(texts::kAttempts).arg(failCount_), grey, true), 8);
      labels << QString::fromUtf8(texts::kClose);
      filled = QString::fromUtf8(texts::kRetry);
      break;
    case CheckStep::done:
      add(line(content_, QString::fromUtf8(texts::kDone)));
      add(labelRow(QString::fromUtf8(texts::kTargetVersion), update_ ? update_->version : QString(), accent), 8);
      if (installFailed_) add(line(content_, QString::fromUtf8(texts::kUpdaterFailed), red), 8);
      labels << QString::fromUtf8(texts::kCancel);
      filled = QString::fromUtf8(texts::kUpdateNow);
      break;
  }
  // The stretch takes the spare width and pushes the buttons to the right.
  actionsLayout_->addStretch(1);
  for (const QString& label : labels) {
    auto* b = new widgets::DialogButton(widgets::DialogButton::Kind::text, label, actions_);
    connect(b, &QPushButton::clicked, this, [this, label] { press(label); });
    actionsLayout_->addWidget(b);
    b->show();
  }
  if (!filled.isEmpty()) {
    auto* b = new widgets::DialogButton(widgets::DialogButton::Kind::filled, filled, actions_);
    connect(b, &QPushButton::clicked, this, [this, filled] { press(filled); });
    actionsLayout_->addWidget(b);
    b->show();
  }
  // The content is sized before the dialog, whose own size depends on it.
  content_->adjustSize();
  adjustSize();

  // This serves a dialog that opened on a running download, where startDownload() was never
  // called.
  if (step_ == CheckStep::downloading && !subscription_) subscribe();
  if (autoStart_ && !autoStarted_ && step_ == CheckStep::hasUpdate) {
    autoStarted_ = true;
    QPointer<CheckUpdateDialog> self(this);
    // The first rebuild() runs inside the constructor, before the caller has put the dialog in its
    // overlay and connected done(). Waiting for the event loop lets that finish before the
    // download starts.
    QTimer::singleShot(0, this, [self] {
      if (self && !self->closed_) self->startDownload();
    });
  }
}

// The label's text decides the action, so two buttons of the same step must not share one. Labels
// that aren't tested for take the last path of their case.
void CheckUpdateDialog::press(const QString& label) {
  if (closed_) return;
  switch (step_) {
    case CheckStep::upToDate:
    case CheckStep::failed:
      if (label == QString::fromUtf8(texts::kRetry)) return startDownload();
      return closeDialog();
    case CheckStep::hasUpdate:
      if (label == QString::fromUtf8(texts::kUpdate) || label == QString::fromUtf8(texts::kUpdateNow)) return startDownload();
      unsubscribe();
      closeDialog();
      // force_ and services_ are read after done() has been emitted, so a listener must not delete
      // the dialog synchronously.
      if (force_ && services_.quit) services_.quit();
      return;
    case CheckStep::downloading:
      if (label == QString::fromUtf8(texts::kCancel)) {
        // Set before cancelDownload(), so that a result delivered during that call does not close
        // the dialog from the callback in startDownload().
        closedByUser_ = true;
        // The part file stays for a later resume.
        services_.prompts->checker().cancelDownload();
        return closeDialog();
      }
      if (label == QString::fromUtf8(texts::kClose)) {
        closedByUser_ = true;
        // The download is not cancelled here; when it ends, the callback in startDownload()
        // announces the finished package.
        return closeDialog();
      }
      // What remains is the quit button of a forced update.
      closeDialog();
      if (services_.quit) services_.quit();
      return;
    case CheckStep::done:
      if (label == QString::fromUtf8(texts::kUpdateNow)) return installNow();
      return closeDialog();
  }
}

void CheckUpdateDialog::installNow() {
  // The package's path and checksum come from the state stored in the preferences, not from this
  // dialog's members. With no stored path or no updater service, nothing is started and the dialog
  // stays as it is.
  const UpdateState state = UpdateState::load(*services_.prefs);
  if (state.pkgPath.isEmpty() || !services_.runUpdater) return;
  QPointer<CheckUpdateDialog> self(this);
  // Copied because the updater's answer may come after the dialog is gone, and the program still
  // has to quit then.
  auto quit = services_.quit;
  futures::whenDone(services_.runUpdater(state.pkgPath, state.pkgSha256), [self, quit](QFuture<bool> f) {
    bool started = false;
    try {
      started = futures::takeResult(f);
    } catch (...) {
    }
    if (started) {
      if (self) self->closeDialog();
      if (quit) quit();
      return;
    }
    // The updater did not start: the program stays and says so.
    if (!self || self->closed_) return;
    // The step stays at done, so rebuild() adds the failure line and the button offers another
    // try.
    self->installFailed_ = true;
    self->rebuild();
  });
}

void CheckUpdateDialog::startDownload() {
  step_ = CheckStep::downloading;
  // Cleared so that a retry starts with an unknown fraction and the preparing text instead of the
  // last attempt's numbers.
  progress_.reset();
  error_.reset();
  installFailed_ = false;
  unsubscribe();
  rebuild();
  subscribe();
  // The callback may run after the dialog has been closed or destroyed. These copies are what it
  // needs to announce a finished download without it.
  QPointer<CheckUpdateDialog> self(this);
  QPointer<UpdatePrompts> prompts(services_.prompts);
  const bool force = force_;
  const std::optional<UpdateInfo> info = update_;
  futures::whenDone(services_.prompts->checker().check(true), [self, prompts, force, info](
                                                                   QFuture<UpdateCheckResult> f) {
    UpdateCheckResult r;
    try {
      r = futures::takeResult(f);
    } catch (...) {
      // A check that throws is treated as "nothing newer", which closes an open dialog through the
      // last branch below.
      r = UpdateCheckResult::nothingNewer();
    }
    if (self && !self->closed_) {
      self->unsubscribe();
      if (r.ready) {
        self->step_ = CheckStep::done;
      } else if (r.failed) {
        // The count and the reason are stored before rebuild(), which prints both. The failed
        // step's retry button leads back into startDownload().
        self->step_ = CheckStep::failed;
        self->failCount_ = r.failCount;
        self->error_ = r.error;
      } else if (r.cancelled) {
        return;
      } else if (r.notInRollout) {
        self->step_ = CheckStep::upToDate;
      } else {
        if (!self->closedByUser_) self->closeDialog();
        return;
      }
      self->rebuild();
      return;
    }
    if (self) self->unsubscribe();
    // With the dialog closed, a finished package is announced in its own window. Any other result
    // is dropped silently.
    if (r.ready && prompts)
      (void)prompts->showUpdateReadyWindow(prompts->runningVersion(), force, info ? info->version : QString(),
                                           info ? info->changelog : QString());
  });
}

QFuture<void> showCheckUpdateDialog(QWidget* context, const CheckUpdateServices& services, bool autoStart,
                                    std::function<void(CheckUpdateDialog*)> shown) {
  QPointer<QWidget> target(context);
  UpdatePrompts& prompts = *services.prompts;
  const std::optional<UpdateInfo> u = prompts.offeredUpdate();
  const QString current = prompts.runningVersion();
  // The rollout is asked about just for a newer version with a share below 100. An update at 100,
  // or no update, goes on with this ready answer.
  QFuture<bool> admitted = futures::readyFuture(true);
  if (u && versionKnown(current) && hasNewerVersion(u->version, current) && u->rollout < 100)
    admitted = prompts.rolloutAdmits(*u);
  auto p = futures::makePromise<void>();
  futures::whenDone(admitted, [p, target, services, autoStart, shown](QFuture<bool> f) {
    // A rollout check that fails leaves this at true, so the offer is shown.
    bool in = true;
    try {
      in = futures::takeResult(f);
    } catch (...) {
    }
    // The context may have been destroyed while the rollout was checked; the future then completes
    // and `shown` is not called.
    if (!target) return futures::resolve(p);
    auto* dialog = new CheckUpdateDialog(services, autoStart, !in, target->window());
    auto* overlay = new widgets::ModalOverlay(target, dialog);
    // Left only by its own buttons: a forced update has no way out but 退出客户端.
    overlay->setClosesOnOutsideClick(false);
    // Called once the dialog is in its overlay, which can be after this function has returned when
    // the rollout had to be checked.
    if (shown) shown(dialog);
    futures::whenDone(widgets::finishWith<bool>(overlay, dialog, &CheckUpdateDialog::done),
                      [p](QFuture<std::optional<bool>>) { futures::resolve(p); });
  });
  return p->future();
}

}  // namespace app::update
