/*
 * Wires the main engine's reminder objects together and keeps them on the current database. The
 * constructor fills a set of callbacks, builds the DAO provider, the scheduler and the pop-up
 * bridge, and gives the scheduler the bridge's opener. A due reminder then goes from the scheduler
 * through that opener, and what a pop-up asks for comes back through the callbacks. When the
 * provider reports a new DAO, the bridge and a running scheduler are bound to it.
 */
#include "app/main/main_reminders.h"

#include <QCoreApplication>

#include "app/core/database_manager/database_manager.h"
#include "app/core/foundation/host_call.h"
#include "app/core/lifecycle/app_exit_bridge.h"
#include "app/core/media/attachment_store.h"
#include "app/core/media/delta_image_store.h"
#include "app/core/media/image_store.h"
#include "app/core/update/update_window_actions.h"
#include "app/core/richdoc/delta_image.h"
#include "app/core/shell/system_action.h"
#include "app/core/window/window_manager_client.h"
#include "app/modules/alarm/popup/reminder_window_bridge.h"
#include "app/modules/alarm/providers/alarm_dao_provider.h"
#include "app/modules/alarm/services/alarm_scheduler.h"
#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "app/modules/alarm/sound/alarm_sound_store.h"
#include "app/modules/alarm/sound/chime_engine.h"
#include "app/modules/alarm/sound/sound_arbiter.h"
#include "common/channels/save_image.h"
#include "engine/method_channel.h"
#include "common/futures.h"

namespace app {

// Keeps what the callbacks reach into. The save-path function holds the channel by raw pointer, so
// no copy of it may be called after this struct is gone.
struct MainReminders::Parts {
  std::unique_ptr<engine::MethodChannel> saveImage;
  std::shared_ptr<media::ImageStoreDeltaImages> deltaImages;
  std::function<QFuture<QString>(const QString&)> pickSavePath;
};

MainReminders::MainReminders(engine::BinaryMessenger& messenger, DatabaseManager& databases,
                             window::WindowManagerClient& windows, const media::ImageStore& images,
                             const media::AttachmentStore& attachments, SharedPreferences& preferences,
                             AppExitBridge& exitBridge, shell::SystemAction& system)
    : player_(std::make_unique<alarm::AlarmSoundPlayer>(messenger)),
      arbiter_(std::make_unique<alarm::SoundArbiter>(*player_)),
      chime_(std::make_unique<alarm::ChimeEngine>(vorlenta::Clock::system(), preferences, arbiter_->chimeSound())),
      updateWindow_(std::make_unique<update::UpdateWindowActions>([&exitBridge] { exitBridge.requestQuit(); })),
      parts_(std::make_unique<Parts>()) {
  namespace save = vorlenta::channels::save_image;
  parts_->saveImage = std::make_unique<engine::MethodChannel>(messenger, save::kChannel);
  parts_->deltaImages = std::make_shared<media::ImageStoreDeltaImages>(images);

  alarm::ReminderBridgeServices services;
  // The lambda shares ownership of the image source, so decoding does not depend on parts_ being
  // alive.
  services.decodeDetail = [images = parts_->deltaImages](const QString& stored) {
    return richdoc::DeltaImage::decodeForEditor(stored, images);
  };
  services.customSoundPath = [](const QString& name) { return alarm::AlarmSoundStore::pathOf(name); };
  services.executeShutdown = [&system](const QString& action) { (void)system.execute(action); };
  services.executeProgram = [&system](const QString& path, const QString& runMode, const QString& args) {
    (void)system.executeExec(path, runMode, args);
  };
  parts_->pickSavePath = [channel = parts_->saveImage.get()](const QString& name) {
    // An answer without a path becomes an empty string, so callers have a single value to test.
    return callHostText(channel, save::kPickSavePath,
                        engine::EncodableMap{{engine::EncodableValue(save::kArgSuggestedName),
                                              engine::EncodableValue(name.toStdString())}})
        | vorlenta::futures::then([](const std::optional<QString>& path) { return path.value_or(QString()); });
  };
  // The bridge gets a copy: services is moved away below, while pickSavePath() still has to hand
  // the function out.
  services.pickSavePath = parts_->pickSavePath;
  services.attachmentBytes = [&attachments](const QString& ref) { return attachments.readBytes(ref); };
  // The update window's reports arrive on the same channel.
  services.updateWindowAction = [actions = updateWindow_.get()](const engine::EncodableValue& arguments) {
    actions->handle(arguments);
  };
  // Focus is requested only once the show call has completed.
  services.showMainWindow = [&windows] {
    (void)(windows.show() | vorlenta::futures::then([&windows] { (void)windows.focus(); }));
  };

  daos_ = std::make_unique<alarm::AlarmDaoProvider>(databases, alarm::AlarmDaoServices());
  scheduler_ = std::make_unique<alarm::AlarmScheduler>();
  bridge_ = std::make_unique<alarm::ReminderWindowBridge>(messenger, std::move(services), *arbiter_);
  bridge_->init(daos_->dao());
  scheduler_->setWindowOpener(bridge_->opener());
  // The bridge is the connection's context object, so the connection ends when the destructor
  // resets it.
  QObject::connect(daos_.get(), &alarm::AlarmDaoProvider::daoChanged, bridge_.get(), [this] {
    bridge_->init(daos_->dao());
    // A stopped scheduler is skipped here because startScheduler() binds the DAO that is current
    // at that time.
    if (scheduler_->isRunning()) scheduler_->bindDao(daos_->dao());
  });
}

std::function<QFuture<QString>(const QString&)> MainReminders::pickSavePath() const { return parts_->pickSavePath; }

// The scheduler stops before the bridge goes, since its opener leads there. The explicit reset
// matters too: parts_ is declared last and would otherwise be destroyed before the bridge, whose
// save-path callback points into it.
MainReminders::~MainReminders() {
  scheduler_->stop();
  chime_->stop();
  bridge_.reset();  // closes nothing: the host drops the windows with the engine
}

void MainReminders::startScheduler() {
  // A repeated call changes nothing; otherwise the DAO is bound before the scheduler starts.
  if (scheduler_->isRunning()) return;
  scheduler_->bindDao(daos_->dao());
  scheduler_->start();
}

void MainReminders::stopScheduler() { scheduler_->stop(); }

}  // namespace app
