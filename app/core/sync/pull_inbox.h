#pragma once
// PullInbox: the records of a streamed pull or pull-all answer, filed by type as they
// arrive and read back type by type for the apply, so that an answer is bounded by the
// disk rather than by memory.
//
// take() runs on the answer's worker thread, one record at a time: it parses the record
// (keeping only its envelope), counts records that are not objects or of an unknown
// type, notes the newest server_updated_at (and, for the full reconcile, the ids the
// server holds), and appends the record's text to the spool file of its type. The spool
// files live in a temporary folder beside the database (removed with the inbox) and are
// sealed with AES-256-GCM under a key that exists only in this object, so no record is
// left readable on the disk; a spool folder a crash left behind is removed by a later
// inbox once it is a day old. read() then hands the records of one type back in their
// order of arrival, on the database worker. One thread at a time.

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/sync/sync_store.h"

class QFile;
class QTemporaryDir;

namespace app::sync {

class PullInbox {
 public:
  // `folder`: where the temporary spool folder is made; `collectIds`: keep the ids
  // (serverIds) for the full reconcile. Throws SyncDataError when no spool can be made.
  PullInbox(const QString& folder, bool collectIds);
  ~PullInbox();

  // One record's JSON text (answer worker). Throws SyncDataError when the spool cannot
  // be written, or once the inbox was discarded.
  void take(std::string&& text);
  // Closes and removes the spool (on a worker) and frees the ids; what still holds the
  // inbox afterwards holds an empty one. Any thread; also run by the destructor.
  void discard();

  // After the answer, the same thread or a later one:
  int64_t records() const { return records_; }        // elements taken
  int64_t newestServerTime() const { return newest_; } // 0: none
  const QSet<QString>& serverIds() const { return ids_; }
  int poisoned() const { return poisoned_; }
  int skipped() const { return skipped_; }
  // The log lines of the records that are not objects.
  const QStringList& lines() const { return lines_; }

  // The next at most `max` records of the type at `typeIndex` (entityTypes() order), in
  // their order of arrival; empty once all were read. Throws SyncDataError when the
  // spool cannot be read back.
  std::vector<Json> read(size_t typeIndex, size_t max);

 private:
  struct Spool;
  void seal(Spool& spool, const std::string& text);

  std::mutex mutex_;  // take() against discard()
  bool discarded_ = false;
  std::unique_ptr<QTemporaryDir> dir_;
  std::array<std::unique_ptr<Spool>, 9> spools_;
  std::vector<uint8_t> key_;
  uint64_t nonce_ = 0;
  bool collectIds_;
  int64_t records_ = 0;
  int64_t newest_ = 0;
  QSet<QString> ids_;
  int poisoned_ = 0;
  int skipped_ = 0;
  QStringList lines_;
};

}  // namespace app::sync
