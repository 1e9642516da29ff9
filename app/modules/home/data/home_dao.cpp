/*
 * Turns calls about home cards and remembered icon positions into jobs on the shared database. A
 * call that stamps a time reads the clock first, then captures its arguments by value, since the
 * job runs later on the worker. Writes fill a companion object with just the columns to touch, so
 * an update leaves the others as they are. When insertCard or updateCard must check a filter, the
 * job returns a Checked value and a continuation turns a refusal into HomeFilterGone. Stacking
 * order comes from nextZ, which inserts, bringToFront and nextZOrder share.
 */
#include "app/modules/home/data/home_dao.h"

#include "common/clock.h"
#include "common/futures.h"

#include <QUuid>

namespace app::home {

namespace {

// Whole seconds: the stored form of the home rows' times.
QDateTime toStoredSecond(int64_t ms) { return QDateTime::fromSecsSinceEpoch(ms / 1000); }

// Values only grow and are never renumbered: with z_order 1, 2 and 5 stored the answer is 6, and
// the gaps stay.
int64_t nextZ(db::Executor& x) {
  return x.selectValue<int64_t>(QStringLiteral("SELECT COALESCE(MAX(\"z_order\"), 0) + 1 FROM \"home_cards\""))
      .value_or(1);
}

// The tables of a source's category and group; none for a source without a filter.
std::optional<std::pair<QString, QString>> filterTables(const QString& source) {
  if (source == QLatin1String("schedule")) return std::pair{QStringLiteral("categories"), QStringLiteral("groups")};
  if (source == QLatin1String("doc")) return std::pair{QStringLiteral("doc_categories"), QStringLiteral("doc_groups")};
  if (source == QLatin1String("phrase"))
    return std::pair{QStringLiteral("phrase_categories"), QStringLiteral("phrase_groups")};
  // Desktop, folder, tools and any unknown source text end here, so goneFilter lets whatever ids
  // they carry through unchecked.
  return std::nullopt;
}

// The table name is put into the text because SQL cannot bind an identifier; pass only the fixed
// names from filterTables. The id is bound. A row marked deleted counts as missing.
bool liveRow(db::Executor& x, const QString& table, const QString& id) {
  return x.selectValue<int64_t>(
             QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"id\" = ? AND \"deleted_at\" IS NULL").arg(table), {id})
             .value_or(0) > 0;
}

// Why the filter cannot be written (its text), or none.
std::optional<std::string> goneFilter(db::Executor& x, const QString& source, const std::optional<QString>& categoryId,
                                      const std::optional<QString>& groupId) {
  const auto tables = filterTables(source);
  if (!tables) return std::nullopt;
  // The category is tested first, so when both ids are gone the refusal names the category. An id
  // that is none means no filter on that level and passes.
  if (categoryId && !liveRow(x, tables->first, *categoryId)) return std::string(kHomeCategoryGone);
  if (groupId && !liveRow(x, tables->second, *groupId)) return std::string(kHomeGroupGone);
  return std::nullopt;
}

// A write's answer from the worker: its value, or the text of the refusal (an exception
// thrown there would reach the caller as a database error).
template <class T>
struct Checked {
  // Set when the write went through; its presence, not its content, marks success.
  std::optional<T> value;
  // Read only while value is none.
  std::string refused;
};

// Runs in the continuation after the worker's job, so the exception ends up in the future handed
// to the caller with its own type.
template <class T>
T unlessRefused(const Checked<T>& r) {
  if (!r.value) throw HomeFilterGone(r.refused);
  return *r.value;
}

}  // namespace

// The clock is held as a plain pointer and not owned, while the database is kept alive by the
// shared pointer.
HomeDao::HomeDao(std::shared_ptr<db::AppDatabase> db, const vorlenta::Clock* clock, QObject* parent)
    : QObject(parent), db_(std::move(db)), clock_(clock ? clock : &vorlenta::Clock::system()) {}

HomeDao::~HomeDao() = default;

// Milliseconds are cut, not rounded: 5999 ms is stored as second 5. Callers take the value before
// queuing the job, so time spent waiting for the worker does not shift it.
QDateTime HomeDao::now() const { return toStoredSecond(clock_->nowMs()); }

db::WatchHandle HomeDao::watchCards(QObject* context, OnRows<std::vector<db::HomeCard>> onData,
                                    std::function<void(const db::DbError&)> onError) {
  return db_->watch(
      [](db::Executor& x) {
        // Keep this condition and order equal to those in getCards, or the watched list and the
        // one-time read would disagree. Cards that tie on z_order come in no defined order among
        // themselves.
        return x.selectRows<db::HomeCardsTable>(QStringLiteral("\"deleted_at\" IS NULL"), {},
                                                QStringLiteral("\"z_order\" ASC"));
      },
      context, std::move(onData), std::move(onError));
}

db::WatchHandle HomeDao::watchItems(const QString& cardId, QObject* context,
                                    OnRows<std::vector<db::HomeCardItem>> onData) {
  return db_->watch(
      [cardId](db::Executor& x) {
        // There is no ORDER BY, so callers must find a row by its item key and not by its place in
        // the list.
        return x.selectRows<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ?"), {cardId});
      },
      context, std::move(onData));
}

QFuture<std::vector<db::HomeCard>> HomeDao::getCards() {
  return db_->run([](db::Executor& x) {
    return x.selectRows<db::HomeCardsTable>(QStringLiteral("\"deleted_at\" IS NULL"), {},
                                            QStringLiteral("\"z_order\" ASC"));
  });
}

QFuture<std::vector<db::HomeCardItem>> HomeDao::getItems(const QString& cardId) {
  return db_->run([cardId](db::Executor& x) {
    return x.selectRows<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ?"), {cardId});
  });
}

namespace {

// Shared by the checked and unchecked paths of insertCard. The id is made here and not by the
// database, so it can be returned without reading the row back.
QString insertCardRow(db::Executor& x, const NewHomeCard& card, const QDateTime& at) {
  // Unchecked, two steps without a transaction: concurrent inserts may tie on zOrder.
  const int64_t z = nextZ(x);
  db::HomeCardsCompanion c;
  c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  c.source = card.source;
  c.target = card.target;
  c.categoryId = card.categoryId;
  c.groupId = card.groupId;
  c.title = card.title;
  c.sortBy = card.sortBy;
  c.sortDesc = card.sortDesc;
  c.limitCount = card.limitCount;
  c.iconSize = QStringLiteral("medium");
  c.x = card.x;
  c.y = card.y;
  c.w = card.w;
  c.h = card.h;
  c.zOrder = z;
  c.createdAt = at;
  c.updatedAt = at;
  x.insert(c);
  return c.id.get();
}

// Only the outer optional is unwrapped for target, category and group, so an inner none reaches
// the companion and is written as NULL. The update time is written even when no other field is
// set. An id that matches no row changes nothing and raises no error.
void updateCardRow(db::Executor& x, const QString& id, const HomeCardChanges& ch, const QDateTime& at) {
  db::HomeCardsCompanion c;
  if (ch.source) c.source = *ch.source;
  if (ch.title) c.title = *ch.title;
  if (ch.sortBy) c.sortBy = *ch.sortBy;
  if (ch.sortDesc) c.sortDesc = *ch.sortDesc;
  if (ch.limitCount) c.limitCount = *ch.limitCount;
  if (ch.iconSize) c.iconSize = *ch.iconSize;
  if (ch.target) c.target = *ch.target;
  if (ch.categoryId) c.categoryId = *ch.categoryId;
  if (ch.groupId) c.groupId = *ch.groupId;
  c.updatedAt = at;
  x.update(c, QStringLiteral("\"id\" = ?"), {id});
}

}  // namespace

QFuture<QString> HomeDao::insertCard(const NewHomeCard& card) {
  const QDateTime at = now();
  if (!card.checkFilter) return db_->run([card, at](db::Executor& x) { return insertCardRow(x, card, at); });
  // The filter is read in the transaction that writes the card.
  return db_->run([card, at](db::Executor& x) {
           // The refusal is returned, not thrown, and the check comes before the insert, so a
           // refused card leaves the transaction with nothing written.
           return x.transaction([&]() -> Checked<QString> {
             if (auto gone = goneFilter(x, card.source, card.categoryId, card.groupId)) return {std::nullopt, *gone};
             return {insertCardRow(x, card, at), {}};
           });
         })
         | vorlenta::futures::then([](const Checked<QString>& r) { return unlessRefused(r); });
}

QFuture<void> HomeDao::updateCard(const QString& id, const HomeCardChanges& ch) {
  const QDateTime at = now();
  if (!ch.checkFilter) return db_->run([id, ch, at](db::Executor& x) { updateCardRow(x, id, ch, at); });
  return db_->run([id, ch, at](db::Executor& x) {
           return x.transaction([&]() -> Checked<bool> {
             // Only an id the user picked is checked: one the card already stores for this
             // source stays as it is, live or not (a category deleted long ago must not
             // block a change of the entry count).
             const auto stored = x.selectRow<db::HomeCardsTable>(QStringLiteral("\"id\" = ?"), {id});
             // The ids must be checked against the tables of the source the card will have after
             // the write: the new one if given, else the stored one.
             std::optional<QString> source = ch.source;
             if (!source && stored) source = stored->source;
             // False when the card has no row, in which case each id given is checked.
             const bool sameSource = stored && stored->source == source.value_or(QString());
             const auto picked = [&](const std::optional<std::optional<QString>>& change,
                                     const std::optional<QString>& was) -> std::optional<QString> {
               // Folds "keep the column" and "write NULL" into the same none, as neither names an
               // id that could be gone.
               const std::optional<QString> value = change.value_or(std::nullopt);
               // With "c1" stored for a doc card, sending "c1" or " c1 " again skips the check. If
               // the source changes to phrase as well, "c1" is looked up in phrase_categories,
               // because the same text would then point into another table.
               if (value && sameSource && was && was->trimmed() == value->trimmed()) return std::nullopt;
               return value;
             };
             const std::optional<QString> categoryId = picked(ch.categoryId, stored ? stored->categoryId : std::nullopt);
             const std::optional<QString> groupId = picked(ch.groupId, stored ? stored->groupId : std::nullopt);
             if (auto gone = goneFilter(x, source.value_or(QString()), categoryId, groupId)) return {std::nullopt, *gone};
             // Writes the changes as they came in; an id that picked left out of the check is
             // still written.
             updateCardRow(x, id, ch, at);
             return {true, {}};
           });
         })
         | vorlenta::futures::then([](const Checked<bool>& r) { unlessRefused(r); });
}

// Leaves z_order alone, so moving or resizing does not raise a card; that takes bringToFront.
QFuture<void> HomeDao::updateGeometry(const QString& id, double px, double py, double w, double h) {
  const QDateTime at = now();
  return db_->run([id, px, py, w, h, at](db::Executor& x) {
    db::HomeCardsCompanion c;
    c.x = px;
    c.y = py;
    c.w = w;
    c.h = h;
    c.updatedAt = at;
    x.update(c, QStringLiteral("\"id\" = ?"), {id});
  });
}

QFuture<void> HomeDao::bringToFront(const QString& id) {
  const QDateTime at = now();
  return db_->run([id, at](db::Executor& x) {
    db::HomeCardsCompanion c;
    // The maximum includes this card itself, so a card already in front at 5 moves to 6.
    c.zOrder = nextZ(x);
    c.updatedAt = at;
    x.update(c, QStringLiteral("\"id\" = ?"), {id});
  });
}

// A plain read that reserves nothing: two calls with no write between them give the same number.
QFuture<int64_t> HomeDao::nextZOrder() {
  return db_->run([](db::Executor& x) { return nextZ(x); });
}

QFuture<int64_t> HomeDao::cardCount() {
  return db_->run([](db::Executor& x) { return x.count<db::HomeCardsTable>(QStringLiteral("\"deleted_at\" IS NULL")); });
}

// The item rows are deleted explicitly, and the transaction keeps a failure from leaving a card
// stripped of its positions or positions without their card.
QFuture<void> HomeDao::deleteCard(const QString& id) {
  return db_->transaction([id](db::Executor& x) {
    x.deleteWhere<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ?"), {id});
    x.deleteWhere<db::HomeCardsTable>(QStringLiteral("\"id\" = ?"), {id});
  });
}

QFuture<void> HomeDao::deleteAllCards() {
  return db_->transaction([](db::Executor& x) {
    x.deleteWhere<db::HomeCardItemsTable>(QString());
    x.deleteWhere<db::HomeCardsTable>(QString());
  });
}

QFuture<void> HomeDao::saveItemPositions(const QString& cardId, const QHash<QString, QPointF>& positions) {
  // An empty map finishes at once without queuing a job.
  if (positions.isEmpty()) return QtFuture::makeReadyFuture();
  const QDateTime at = now();
  // Entries missing from the map keep their rows: with a and b stored, saving b and c leaves a,
  // moves b and adds c. All rows share one update time, and a failure undoes the whole batch.
  return db_->transaction([cardId, positions, at](db::Executor& x) {
    for (auto it = positions.begin(); it != positions.end(); ++it) {
      db::HomeCardItemsCompanion c;
      c.cardId = cardId;
      c.itemKey = it.key();
      c.x = it.value().x();
      c.y = it.value().y();
      c.updatedAt = at;
      // The card id and item key identify the row, so they are not among the columns overwritten
      // on a conflict.
      x.upsert(c, {"x", "y", "updated_at"});
    }
  });
}

QFuture<void> HomeDao::deleteItem(const QString& cardId, const QString& itemKey) {
  return db_->run([cardId, itemKey](db::Executor& x) {
    x.deleteWhere<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ? AND \"item_key\" = ?"), {cardId, itemKey});
  });
}

QFuture<void> HomeDao::clearItemPositions(const QString& cardId) {
  return db_->run([cardId](db::Executor& x) {
    x.deleteWhere<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ?"), {cardId});
  });
}

// Compares the stored keys with keep in memory, then deletes one by one. With a, b and c stored
// and only a in keep, the answer is 2; an empty keep removes all of the card's rows.
QFuture<int64_t> HomeDao::pruneItems(const QString& cardId, const QSet<QString>& keep) {
  return db_->run([cardId, keep](db::Executor& x) -> int64_t {
    const auto rows = x.selectRows<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ?"), {cardId});
    std::vector<QString> gone;
    for (const auto& r : rows)
      if (!keep.contains(r.itemKey)) gone.push_back(r.itemKey);
    // With nothing to remove, no write transaction is opened.
    if (gone.empty()) return 0;
    x.transaction([&] {
      for (const QString& key : gone)
        x.deleteWhere<db::HomeCardItemsTable>(QStringLiteral("\"card_id\" = ? AND \"item_key\" = ?"), {cardId, key});
    });
    // Counts the keys chosen from the read, not the rows the deletes report.
    return int64_t(gone.size());
  });
}

}  // namespace app::home
