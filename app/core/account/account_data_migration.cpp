/*
 * Copies a guest's local rows into the database of the account that just logged in, then moves the
 * app over to that account. onLoginSuccess drives this as a chain of steps sharing one Run record:
 * the key, the guest database and whether the copy succeeded. The order matters: the key is needed
 * to open an encrypted account file, the copy must be closed before the file is encrypted, and the
 * switch follows both. A missing key ends the login with an error, while a failed copy or
 * encryption is logged and the login goes on. The copy reads the guest's rows into memory on one
 * database and writes them on the other, both halves walking kCopySteps.
 */
#include "app/core/account/account_data_migration.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/api/token_store.h"
#include "app/core/database/open_database.h"
#include "app/core/database/preset_categories.h"
#include "app/core/database/tables.h"
#include "app/core/database_manager/database_manager.h"
#include "app/core/database_manager/db_encrypt_migrator.h"
#include "app/core/database_manager/legacy_data_migrator.h"
#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/pending_saves.h"
#include "app/core/media/media_key_holder.h"
#include "app/core/security/db_key_store.h"
#include "common/futures.h"

namespace app::account {

using namespace vorlenta::futures;
using db::Executor;
using db::ResultRow;
using db::SqlParams;
using db::SqlValue;

// Keyed by table name, so doc_groups has a single entry here although it is written in two steps.
struct UserRows {
  QHash<QString, std::vector<ResultRow>> tables;
};

namespace {

// The uuids whose login chain is running. There is no lock, so each access has to stay on the GUI
// thread.
QSet<QString>& inFlightSet() {
  static QSet<QString> set;
  return set;
}

// How one step of the copy writes a table's rows.
enum class RowRule {
  All,
  NotSystem,        // rows whose is_system is false
  WithoutParent,    // all rows, parent_id left out
  OnlyWithParent,   // rows with a parent_id, written whole
};

struct CopyStep {
  const char* table;
  RowRule rule;
};

// The copy order: parents before children; doc_groups twice so that a group may name a
// parent that comes later in the guest's order.
const CopyStep kCopySteps[] = {
    {"categories", RowRule::NotSystem},     {"groups", RowRule::All},
    {"tasks", RowRule::All},                {"reminders", RowRule::All},
    {"task_details", RowRule::All},         {"media_refs", RowRule::All},
    {"doc_categories", RowRule::NotSystem}, {"doc_groups", RowRule::WithoutParent},
    {"doc_groups", RowRule::OnlyWithParent}, {"documents", RowRule::All},
    {"document_details", RowRule::All},     {"phrase_categories", RowRule::NotSystem},
    {"phrase_groups", RowRule::All},        {"phrases", RowRule::All},
    {"home_cards", RowRule::All},           {"home_card_items", RowRule::All},
};

// Tables whose sync_state is counted by pendingCountOn. Detail tables of the copy, such as
// task_details and reminders, are not among them.
const char* const kSyncedTables[] = {"tasks",         "categories", "groups",           "documents",    "doc_categories",
                                     "doc_groups",    "phrases",    "phrase_categories", "phrase_groups"};

// Built on the first call and only read afterwards. Initialisation of a local static is
// thread-safe in C++, which matters because the database workers of both guest and account call
// this.
const QSet<QString>& presetCategoryIds() {
  static const QSet<QString> ids = [] {
    QSet<QString> s;
    for (const auto& p : db::kPresetCategories) s.insert(QString::fromUtf8(p.id));
    return s;
  }();
  return ids;
}

// A query that yields no value counts as 0. Errors are not caught here and reach the caller
// through the future of run.
qint64 countOf(Executor& x, const QString& sql, const SqlParams& params = {}) {
  return x.selectValue<int64_t>(sql, params).value_or(0);
}

bool isNullOrAbsent(const ResultRow& row, const char* column) {
  const int i = row.indexOf(QString::fromLatin1(column));
  // The index test has to come first: a missing column gives a negative index, which must not be
  // passed to at().
  return i < 0 || row.at(i).isNull();
}

// Inserts the row with its own key, or writes its non-NULL columns over the row with
// that key (`fillOnly`: an existing row is kept as it is).
void writeRow(Executor& x, const db::TableInfo& t, const ResultRow& row, const char* skipColumn, bool fillOnly) {
  QStringList names;
  SqlParams values;
  const QStringList& columns = row.columnNames();
  for (int i = 0; i < row.size(); ++i) {
    const QString& name = columns.at(i);
    if (!t.hasColumn(name.toStdString())) continue;  // a column this program does not know
    if (skipColumn && name == QLatin1String(skipColumn)) continue;
    // Leaving out a NULL means an insert takes the column's default and an update keeps what the
    // account's row already holds there.
    if (row.at(i).isNull()) continue;
    names << name;
    values.push_back(row.at(i));
  }
  QStringList quoted, placeholders, keys, updates;
  QSet<QString> keySet;
  for (const char* k : t.primaryKey) {
    keys << db::quoteIdentifier(QString::fromLatin1(k));
    keySet.insert(QString::fromLatin1(k));
  }
  for (const QString& n : names) {
    quoted << db::quoteIdentifier(n);
    placeholders << QStringLiteral("?");
    // Key columns stay out of the SET list, since on a conflict they already equal the existing
    // row's. "excluded" is SQLite's name for the row that could not be inserted.
    if (!keySet.contains(n)) updates << db::quoteIdentifier(n) + QStringLiteral(" = excluded.") + db::quoteIdentifier(n);
  }
  // Example: a row with id and name set, keyed by id, gives INSERT INTO "t" ("id", "name") VALUES
  // (?, ?) ON CONFLICT ("id") DO UPDATE SET "name" = excluded."name". Names and values were
  // appended in the same loop, so the nth placeholder binds the nth value.
  QString sql = QStringLiteral("INSERT INTO ") + db::quoteIdentifier(QString::fromLatin1(t.name)) + QStringLiteral(" (") +
                quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                placeholders.join(QStringLiteral(", ")) + QStringLiteral(") ON CONFLICT (") +
                keys.join(QStringLiteral(", ")) + QStringLiteral(") DO ");
  // A row with nothing but key columns leaves no updates, and an empty SET list is not valid SQL,
  // hence NOTHING in that case too. The condition groups as (fillOnly || updates.isEmpty()).
  sql += fillOnly || updates.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + updates.join(QStringLiteral(", "));
  x.execute(sql, values);
}

// The key text's 32 bytes; empty when there is no key or it does not parse.
QByteArray mediaKeyBytes(const std::optional<QString>& dek) {
  if (!dek || dek->isEmpty()) return {};
  try {
    return DbKeyStore::parseDek(*dek);
  } catch (...) {
    // A key that does not parse must not stop the login here; the media move simply receives an
    // empty key.
    return {};
  }
}

// The copy of the guest's rows into the account's database. Result: true when copied.
// `guest` stays open (it is the database manager's).
QFuture<bool> mergeGuestIntoAccount(std::shared_ptr<db::AppDatabase> guest, const QString& uuid,
                                    const std::optional<QString>& dek) {
  auto p = makePromise<bool>();
  if (!guest) {
    resolve(p, false);
    return p->future();
  }
  // Failures resolve to false instead of rejecting, so the login goes on without the guest's rows.
  // Pass the account's database once it is open: it is closed before the result is delivered,
  // because later steps work on the same file.
  auto fail = [p](const QString& error, std::shared_ptr<db::AppDatabase> account) {
    dlog(QStringLiteral("[account] 游客数据并入失败（不阻断登录）: ") + error);
    if (!account) {
      resolve(p, false);
      return;
    }
    whenDone(account->close(), [p](QFuture<void>) { resolve(p, false); });
  };

  // Counting comes first so that an empty guest causes neither a folder nor a database file to be
  // created by this copy.
  whenDone(AccountDataMigration::localSummary(guest), [=](QFuture<LocalSummary> summaryDone) {
    LocalSummary summary;
    try {
      summary = takeResult(summaryDone);
    } catch (...) {
      fail(errorText(std::current_exception()), nullptr);
      return;
    }
    // Either count is enough for a merge: 0 content rows with 1 category of the guest's own still
    // copies, while preset categories alone do not.
    if (summary.contentRows == 0 && summary.ownCategories == 0) {
      dlog(QStringLiteral("[account] 游客无本地数据 → 不合并"));
      resolve(p, false);
      return;
    }
    const QString folder = AccountDataMigration::accountFolder(uuid);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
      fail(QStringLiteral("账号目录不可用"), nullptr);
      return;
    }
    // Owner only: read, write and enter, which is mode 0700 on Unix systems.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString file = QDir(folder).filePath(QLatin1String(db::kDatabaseFileName));

    // The account's database for the copy: an encrypted file with its key (never set
    // aside for want of it), otherwise plain, created when missing.
    auto copyInto = [=](std::shared_ptr<db::AppDatabase> account) {
      // Rows written to an in-memory database would be lost at its close, yet the merge would be
      // reported as done and the guest's file retired, so such a database is refused.
      if (!account || account->isInMemory()) {
        fail(QStringLiteral("账号库无法打开"), nullptr);
        return;
      }
      // Guest and account have separate executors, so the rows travel between them in memory. The
      // shared pointer captured by the write keeps them alive until that work has run.
      whenDone(guest->run([](Executor& x) { return AccountDataMigration::readUserData(x); }),
               [=](QFuture<std::shared_ptr<const UserRows>> readDone) {
                 std::shared_ptr<const UserRows> rows;
                 try {
                   rows = takeResult(readDone);
                 } catch (...) {
                   fail(errorText(std::current_exception()), account);
                   return;
                 }
                 whenDone(account->run([rows](Executor& x) {
                   // One transaction around all tables: an exception halfway leaves the account
                   // without a partial copy, and a later login can repeat it.
                   x.transaction([&] { AccountDataMigration::writeUserData(*rows, x); });
                 }),
                          [=](QFuture<void> writeDone) {
                            try {
                              takeResult(writeDone);
                            } catch (...) {
                              fail(errorText(std::current_exception()), account);
                              return;
                            }
                            // True is delivered only after the write has succeeded and the close
                            // has finished, since the encryption step and the switch that follow
                            // use this same file.
                            whenDone(account->close(), [p](QFuture<void>) {
                              dlog(QStringLiteral("[account] 游客数据已并入账号库 ✓"));
                              resolve(p, true);
                            });
                          });
               });
    };

    if (QFileInfo::exists(file) && DbKeyStore::isEncryptedFile(file)) {
      // No key and a key text that does not parse are treated alike: the encrypted file is left
      // untouched and the merge gives up.
      const auto key = dek ? databaseKeyFromText(*dek) : std::nullopt;
      if (!key) {
        fail(QStringLiteral("账号库已加密但没有可用密钥"), nullptr);
        return;
      }
      auto account = db::openAppDatabaseAt(file, key);
      // The trivial query makes the worker answer once, so that an error in opening is caught
      // here, before the guest's rows are read.
      whenDone(account->run([](Executor& x) { return countOf(x, QStringLiteral("SELECT 1")); }),
               [=](QFuture<qint64> openDone) {
                 try {
                   takeResult(openDone);
                 } catch (...) {
                   fail(errorText(std::current_exception()), account);
                   return;
                 }
                 copyInto(account);
               });
      return;
    }
    whenDone(db::openAppDatabase(folder), [=](QFuture<std::shared_ptr<db::AppDatabase>> opened) {
      std::shared_ptr<db::AppDatabase> account;
      try {
        account = takeResult(opened);
      } catch (...) {
        fail(errorText(std::current_exception()), nullptr);
        return;
      }
      copyInto(account);
    });
  });
  return p->future();
}

}  // namespace

QString AccountDataMigration::accountFolder(const QString& uuid) {
  const auto root = AppPaths::dataRootDir();
  // The uuid becomes part of a path, so it is checked before it is joined. With root /data and
  // uuid ab12 the result is /data/accounts/ab12.
  if (!root || root->isEmpty() || !AppPaths::isSafeScopeName(uuid)) return {};
  return QDir(*root).filePath(QStringLiteral("accounts/") + uuid);
}

bool AccountDataMigration::inFlight(const QString& uuid) { return inFlightSet().contains(uuid); }

LocalSummary AccountDataMigration::localSummaryOn(Executor& x) {
  LocalSummary s;
  for (const char* t : {"tasks", "documents", "phrases"})
    s.contentRows += countOf(x, QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(QString::fromLatin1(t)) +
                                    QStringLiteral(" WHERE deleted_at IS NULL"));
  SqlParams presets;
  QStringList marks;
  // One placeholder is added per bound id, so the two lists match in length: three presets give
  // NOT IN (?, ?, ?). The set's order does not matter.
  for (const QString& id : presetCategoryIds()) {
    presets.push_back(id);
    marks << QStringLiteral("?");
  }
  // Presets are excluded by id because is_system = 0 does not rule them out. The two other
  // category tables below have no preset list and need just the flag.
  s.ownCategories += countOf(x,
                             QStringLiteral("SELECT COUNT(*) FROM categories WHERE deleted_at IS NULL AND is_system = 0"
                                            " AND id NOT IN (") +
                                 marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                             presets);
  for (const char* t : {"doc_categories", "phrase_categories"})
    s.ownCategories += countOf(x, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(t) +
                                      QStringLiteral(" WHERE deleted_at IS NULL AND is_system = 0"));
  return s;
}

// Soft-deleted rows are counted as well, as their deletion may still await upload. With 2 tasks
// and 1 phrase at sync_state 1 and 3 rows in pending_deletes the result is 6.
qint64 AccountDataMigration::pendingCountOn(Executor& x) {
  qint64 n = 0;
  for (const char* t : kSyncedTables)
    n += countOf(x, QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(QString::fromLatin1(t)) +
                        QStringLiteral(" WHERE sync_state = 1"));
  n += countOf(x, QStringLiteral("SELECT COUNT(*) FROM pending_deletes"));
  return n;
}

QFuture<LocalSummary> AccountDataMigration::localSummary(std::shared_ptr<db::AppDatabase> db) {
  return db->run([](Executor& x) { return localSummaryOn(x); });
}

QFuture<qint64> AccountDataMigration::pendingCount(std::shared_ptr<db::AppDatabase> db) {
  return db->run([](Executor& x) { return pendingCountOn(x); });
}

std::shared_ptr<const UserRows> AccountDataMigration::readUserData(Executor& source) {
  auto rows = std::make_shared<UserRows>();
  for (const CopyStep& step : kCopySteps) {
    const QString table = QString::fromLatin1(step.table);
    // doc_groups occurs twice in the steps but is read once; both write passes use the same rows.
    if (rows->tables.contains(table)) continue;
    // There is no filter, so system and soft-deleted rows are read too. Which rows and columns get
    // written is decided in writeUserData and writeRow.
    rows->tables.insert(table, source.select(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(table)));
  }
  return rows;
}

// Opens no transaction of its own: the caller has to wrap the call, as mergeGuestIntoAccount does,
// or a failure would leave the tables copied so far.
void AccountDataMigration::writeUserData(const UserRows& rows, Executor& target) {
  const QSet<QString>& presets = presetCategoryIds();
  for (const CopyStep& step : kCopySteps) {
    const db::TableInfo* t = db::findTable(step.table);
    if (!t) continue;
    const auto it = rows.tables.constFind(QString::fromLatin1(step.table));
    if (it == rows.tables.constEnd()) continue;
    const bool categories = std::string_view(step.table) == "categories";
    for (const ResultRow& row : *it) {
      switch (step.rule) {
        case RowRule::All:
          writeRow(target, *t, row, nullptr, false);
          break;
        case RowRule::NotSystem: {
          const int i = row.indexOf(u"is_system");
          // A row without an is_system column counts as not system and is copied.
          if (i >= 0 && row.at(i).toInt64() != 0) break;
          const int id = row.indexOf(u"id");
          const bool preset = categories && id >= 0 && presets.contains(row.at(id).toString());
          // For a preset category the last argument turns on fillOnly: the guest's version is
          // inserted if the account lacks that id, and otherwise the account's row stays as it is.
          writeRow(target, *t, row, nullptr, preset);
          break;
        }
        case RowRule::WithoutParent:
          // First pass over doc_groups. If the guest's order is B, A and B's parent is A, this
          // pass inserts both without a parent; the next one meets B's key again and sets its
          // parent_id, by which time A exists.
          writeRow(target, *t, row, "parent_id", false);
          break;
        case RowRule::OnlyWithParent:
          if (!isNullOrAbsent(row, "parent_id")) writeRow(target, *t, row, nullptr, false);
          break;
      }
    }
  }
}

QFuture<bool> AccountDataMigration::onLoginSuccess(const AccountServices& services, const api::AuthResult& result,
                                                   const QString& uuid) {
  auto p = makePromise<bool>();
  const AccountServices s = services;
  whenDone(s.client->persistAuth(result), [p, s, uuid](QFuture<void> stored) {
    try {
      takeResult(stored);
    } catch (...) {
      // The failure is logged and not passed on, since the key may still be obtainable and the
      // account can then be opened.
      dlog(QStringLiteral("[account] 登录凭据落盘失败（继续尝试取 DEK）: ") + errorText(std::current_exception()));
    }
    if (uuid.isEmpty() || !AppPaths::isSafeScopeName(uuid)) {
      std::printf("%s\n", "[account] 登录响应无 user_uuid → 跳过换库（兼容老服务端）");
      std::fflush(stdout);
      dlog(QStringLiteral("[account] 登录响应无 user_uuid → 跳过换库"));
      resolve(p, false);
      return;
    }
    const std::optional<QString> scope = AppPaths::accountScope();
    // An absent scope and an empty one both mean guest. A change from one account to another
    // therefore skips the copy.
    const bool fromGuest = !scope || scope->isEmpty();
    if (scope && *scope == uuid) {
      resolve(p, false);
      return;
    }
    // Checked after the login has been stored, so two calls for one uuid may both get this far.
    // Nothing is awaited between this test and the insert below, so just one of them starts the
    // chain.
    if (inFlightSet().contains(uuid)) {
      dlog(QStringLiteral("[account] onLoginSuccess 重复调用（进行中）→ 跳过 ✓"));
      resolve(p, false);
      return;
    }
    inFlightSet().insert(uuid);

    struct Run {
      std::optional<QString> dek;
      bool merged = false;
      std::shared_ptr<db::AppDatabase> guest;
    };
    // The steps run after this callback has returned, so what they hand on lives in a shared
    // record that their captures keep alive.
    auto run = std::make_shared<Run>();
    DbKeyStore* keys = s.keys;

    QFuture<void> chain = runSteps({
        // The old single-folder layout, when it is still at the data root.
        awaitStep<bool>([uuid, s] { return LegacyDataMigrator::migrateAfterLogin(uuid, s.mediaCipher); }),
        // The account's key first: an encrypted account file is opened with it for the copy.
        [keys, uuid, run, s](Next next) {
          whenDone(keys->resolve(uuid), [next, run, s](QFuture<DekResult> done) {
            DekResult key;
            try {
              key = takeResult(done);
            } catch (...) {
              // An exception is turned into the same status as a refused key, so both take the one
              // path below that clears the tokens.
              key.status = DekStatus::unavailable;
              key.message = errorText(std::current_exception());
            }
            // This is the status that stops the login. With another status the chain goes on even
            // if key.dek is empty, and the encryption step is then skipped.
            if (key.status == DekStatus::unavailable) {
              const QString message = QStringLiteral("取本地库密钥失败：") + key.message.value_or(QString());
              dlog(QStringLiteral("[account] ") + message);
              // The login is not completed: the stored one must not bring the app up
              // logged in at the next start.
              whenDone(s.tokens->clear(), [next, message](QFuture<void>) {
                next(std::make_exception_ptr(api::ApiStateError(message.toStdString())));
              });
              return;
            }
            run->dek = key.dek;
            next(nullptr);
          });
        },
        // The open editors' pending saves reach the database that is left (bounded).
        awaitStep<void>([] { return PendingSaves::flushAll(PendingSaves::kAccountChangeLimitMs); }),
        [fromGuest, s, uuid, run](Next next) {
          if (!fromGuest || !s.databases) {
            next(nullptr);
            return;
          }
          // The handle is taken before switchAccount, so it still refers to the guest's database
          // when a later step closes it.
          run->guest = s.databases->database();
          whenDone(mergeGuestIntoAccount(run->guest, uuid, run->dek), [next, run](QFuture<bool> done) {
            try {
              run->merged = takeResult(done);
            } catch (...) {
              // A failed merge counts as not merged, which the media step is told and the caller
              // receives as the result.
              run->merged = false;
            }
            next(nullptr);
          });
        },
        [uuid, run](Next next) {
          if (!run->dek || run->dek->isEmpty()) {
            next(nullptr);
            return;
          }
          const QString folder = AccountDataMigration::accountFolder(uuid);
          const QString file = QDir(folder).filePath(QLatin1String(db::kDatabaseFileName));
          // Placed between the copy, which has closed the file by now, and the switch, which hands
          // the manager the key for it. A failure is logged and does not stop the login.
          whenDone(DbEncryptMigrator::upgradeIfPlain(file, run->dek), [next](QFuture<bool> done) {
            try {
              takeResult(done);
            } catch (...) {
              dlog(QStringLiteral("[dbenc] 登录时升级失败（继续）: ") + errorText(std::current_exception()));
            }
            next(nullptr);
          });
        },
        [s, uuid, run](Next next) {
          if (s.databases) s.databases->switchAccount(uuid, run->dek);
          if (s.mediaKeys) s.mediaKeys->setKeyFromString(run->dek.value_or(QString()));
          next(nullptr);
        },
        // The guest's database is renamed only once it is closed and everything moved.
        [run](Next next) {
          if (!run->merged || !run->guest) {
            next(nullptr);
            return;
          }
          whenDone(run->guest->close(), [next](QFuture<void>) { next(nullptr); });
        },
        [uuid, run, s](Next next) {
          // Runs whether or not rows were copied, even when the app did not come from the guest
          // scope; the merged flag tells the migrator which case it is.
          whenDone(LegacyDataMigrator::moveGuestMediaToAccount(uuid, run->merged, mediaKeyBytes(run->dek),
                                                               s.mediaCipher),
                   [next](QFuture<void>) { next(nullptr); });
        },
    });
    whenDone(chain, [p, uuid, run](QFuture<void> done) {
      // Removed before the outcome is examined, so a failed login does not block the next attempt
      // with the same uuid.
      inFlightSet().remove(uuid);
      try {
        takeResult(done);
      } catch (...) {
        reject(p, std::current_exception());
        return;
      }
      // False does not mean a failed login: it is also the result when there was nothing to copy
      // or the copy failed, though the switch has been made.
      resolve(p, run->merged);
    });
  });
  return p->future();
}

}  // namespace app::account
