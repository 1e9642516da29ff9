/*
 * Answers sync's two calls into module data by forwarding them to an alarm DAO and a phrase DAO
 * built over one database and one clock. Both DAOs are made with the access object and held by it,
 * so they last at least as long as it does. Only the phrase DAO gets media services.
 */
#include "app/main/module_sync_data.h"

#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/phrase/data/phrase_dao.h"
#include "app/modules/phrase/data/phrase_media.h"

namespace app {
namespace {

alarm::AlarmDaoServices alarmServices(const vorlenta::Clock* clock) {
  alarm::AlarmDaoServices s;
  s.clock = clock;
  return s;
}

phrase::PhraseDaoServices phraseServices(const vorlenta::Clock* clock, const media::ImageStore* images) {
  phrase::PhraseDaoServices s;
  s.clock = clock;
  // Without a store `media` stays unset, which is how a purge comes to leave the image files
  // alone.
  if (images) s.media = std::make_shared<phrase::StorePhraseMedia>(*images);
  return s;
}

class ModuleSyncData : public sync::SyncDataAccess {
 public:
  ModuleSyncData(const std::shared_ptr<db::AppDatabase>& db, const vorlenta::Clock* clock,
                 const media::ImageStore* images)
      : alarms_(std::make_shared<alarm::AlarmDao>(db, alarmServices(clock))),
        phrases_(std::make_shared<phrase::PhraseDao>(db, phraseServices(clock, images))) {}

  QFuture<void> purgePhrase(const QString& id) override { return phrases_->purgePhrasePending(id); }
  QFuture<void> recomputeAllNextFire() override { return alarms_->recomputeAllNextFire(); }

 private:
  std::shared_ptr<alarm::AlarmDao> alarms_;
  std::shared_ptr<phrase::PhraseDao> phrases_;
};

}  // namespace

std::shared_ptr<sync::SyncDataAccess> moduleSyncData(std::shared_ptr<db::AppDatabase> db,
                                                     const vorlenta::Clock* clock, const media::ImageStore* images) {
  return std::make_shared<ModuleSyncData>(db, clock, images);
}

}  // namespace app
