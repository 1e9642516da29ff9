#pragma once
// HomeDao: the home board's only access object over the tables home_cards (one row
// per card) and home_card_items (one row per remembered icon position). Every
// operation is asynchronous: the database work runs on the database's worker and the
// future finishes on the caller's thread, failing with the job's db::DbError; the DAO
// catches nothing. "Now" is read once per call from the clock. Rows with deleted_at
// set are ignored by every read (the home never sets it: cards are deleted outright).

#include "app/core/database/app_database.h"
#include "app/core/database/tables.h"
#include "app/core/database/write_refused.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlenta {
class Clock;
}

namespace app::home {

struct NewHomeCard {
  int64_t limitCount = 10;
  QString sortBy;
  bool sortDesc = true;
  QString source;
  std::optional<QString> target;
  double h = 0;
  double w = 0;
  double x = 0;
  double y = 0;
  QString title;
  std::optional<QString> categoryId;
  std::optional<QString> groupId;
  // The filter as the user chose it (the card editor): checked in the write (see
  // HomeFilterGone).
  bool checkFilter = false;
};

// The columns updateCard writes. The plain optionals: none keeps the column. The
// nested optionals (target, category, group): absent keeps, present sets (a present
// none writes NULL).
struct HomeCardChanges {
  std::optional<QString> source;
  std::optional<QString> title;
  std::optional<QString> sortBy;
  std::optional<bool> sortDesc;
  std::optional<int64_t> limitCount;
  std::optional<QString> iconSize;
  std::optional<std::optional<QString>> target;
  std::optional<std::optional<QString>> categoryId;
  std::optional<std::optional<QString>> groupId;
  // As with NewHomeCard (the source is the one written, else the stored one); a category
  // or group the card already stores for that source is not checked again.
  bool checkFilter = false;
};

// A card write that checks its filter fails with this, writing nothing, when the
// category ("分类不存在") or group ("分组不存在") it names for a schedule, document or
// phrase card is gone (deleted, by a pull too, or never there), checked in the write's
// own transaction.
class HomeFilterGone : public db::WriteRefused {
 public:
  using db::WriteRefused::WriteRefused;
};
inline constexpr const char* kHomeCategoryGone = "分类不存在";
inline constexpr const char* kHomeGroupGone = "分组不存在";

class HomeDao : public QObject {
  Q_OBJECT

 public:
  // `clock` null: the system clock; it must outlive the DAO.
  explicit HomeDao(std::shared_ptr<db::AppDatabase> db, const vorlenta::Clock* clock = nullptr,
                   QObject* parent = nullptr);
  ~HomeDao() override;

  const std::shared_ptr<db::AppDatabase>& database() const { return db_; }

  template <class Rows>
  using OnRows = std::function<void(const Rows&)>;

  // Live cards by zOrder ascending, now and after every change of the table.
  db::WatchHandle watchCards(QObject* context, OnRows<std::vector<db::HomeCard>> onData,
                             std::function<void(const db::DbError&)> onError = {});
  db::WatchHandle watchItems(const QString& cardId, QObject* context, OnRows<std::vector<db::HomeCardItem>> onData);
  QFuture<std::vector<db::HomeCard>> getCards();
  QFuture<std::vector<db::HomeCardItem>> getItems(const QString& cardId);

  // The new card's id (UUID v4); icon size "medium", zOrder = nextZOrder. Fails with
  // HomeFilterGone for a checked filter that is gone.
  QFuture<QString> insertCard(const NewHomeCard& card);
  // Fails with HomeFilterGone for a checked filter that is gone.
  QFuture<void> updateCard(const QString& id, const HomeCardChanges& changes);
  QFuture<void> updateGeometry(const QString& id, double x, double y, double w, double h);
  QFuture<void> bringToFront(const QString& id);
  // 1 + the largest zOrder of all rows (deleted ones included); 1 for an empty table.
  QFuture<int64_t> nextZOrder();
  QFuture<int64_t> cardCount();
  // The card's items, then the card, in one transaction.
  QFuture<void> deleteCard(const QString& id);
  QFuture<void> deleteAllCards();
  // One upsert per entry in one batch (x, y, updatedAt on a conflict); nothing for an
  // empty map.
  QFuture<void> saveItemPositions(const QString& cardId, const QHash<QString, QPointF>& positions);
  QFuture<void> deleteItem(const QString& cardId, const QString& itemKey);
  QFuture<void> clearItemPositions(const QString& cardId);
  // Deletes the card's item rows whose key is not in `keep`; answers how many.
  QFuture<int64_t> pruneItems(const QString& cardId, const QSet<QString>& keep);

 private:
  QDateTime now() const;

  std::shared_ptr<db::AppDatabase> db_;
  const vorlenta::Clock* clock_;
};

}  // namespace app::home
