#pragma once
// PullInbox: the records of a streamed pull or pull-all answer, filed by type as they
// arrive and read back type by type for the apply, so that an answer is bounded by the
// disk rather than by memory.
//
// take() runs on the answer's worker thread, one record at a time: it parses the record
// (keeping only its envelope), counts records that are not objects or of an unknown
// type, skips records nested too deeply to be read back, notes
// the newest server_updated_at (and, for the full reconcile, the ids the server holds,
// filed in a spool of their own), and appends the record's text to the spool file of
// its type. takeOversized() does the same for a record too long to be taken whole,
// from its first bytes: it is skipped.
// Skipped records are counted; only the first kLoggedSkips are described (with their
// type and id), through `log` as they come, so an answer of millions of them keeps
// nothing in memory.
//
// The spool files (0600) live in a temporary folder beside the database (removed with
// the inbox) and are sealed with AES-256-GCM under a key that exists only in this
// object, so no record is left readable on the disk. A spool folder a crash left
// behind can never be read again: the next inbox of the same database removes it (no
// other pull of that database runs then); one of another database goes once it is a
// day old. Writing stops with SyncDataError as soon as the spool cannot be written or
// the file system holding it has less than `minFreeBytes` left (looked at after every
// kProbeEveryBytes written), so the database keeps room to work.
// read() then hands the records of one type back in their order of arrival, on the
// database worker. One thread at a time.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/sync/sync_store.h"

class QFile;
class QTemporaryDir;

namespace app::sync {

struct PullInboxOptions {
  QString folder;    // where the spool folder is made; empty: the temporary folder
  QString database;  // the database file the spool belongs to; empty: none (in memory)
  bool collectIds = false;  // file the ids the server holds (forEachServerId)
  // Free bytes of the file system holding `folder`; nullptr: the file system's answer.
  std::function<qint64(const QString& folder)> freeSpace;
  qint64 minFreeBytes = qint64(256) * 1024 * 1024;
  // The lines of the first kLoggedSkips records skipped on arrival, as they come (on the
  // answer's worker). nullptr: not described.
  std::function<void(const QString& line)> log;
};

class PullInbox {
 public:
  static constexpr qint64 kProbeEveryBytes = 4 * 1024 * 1024;
  static constexpr int64_t kLoggedSkips = 20;

  // Throws SyncDataError when no spool can be made.
  explicit PullInbox(PullInboxOptions options);
  ~PullInbox();

  // One record's JSON text (answer worker). Throws SyncDataError when the spool cannot
  // be written, or once the inbox was discarded.
  void take(std::string&& text);
  // A record longer than the answer's bound: its first bytes and its length. Logged
  // (with its type and id when the head shows them) and skipped. Same thread as take().
  void takeOversized(std::string&& head, std::size_t length);
  // Closes and removes the spool (on a worker); what still holds the inbox afterwards
  // holds an empty one. Any thread; also run by the destructor.
  void discard();

  // After the answer, the same thread or a later one:
  int64_t records() const { return records_; }        // elements taken
  int64_t newestServerTime() const { return newest_; } // 0: none
  int64_t poisoned() const { return poisoned_; }  // skipped on arrival: not objects, not JSON, too large or deep
  int64_t skipped() const { return skipped_; }    // of a type outside the nine

  // The next at most `max` records of the type at `typeIndex` (entityTypes() order), in
  // their order of arrival, ending after the record that brings their text to
  // `maxBytes` (at least one record); empty once all were read. Throws SyncDataError
  // when the spool cannot be read back.
  std::vector<Json> read(size_t typeIndex, size_t max, size_t maxBytes = SIZE_MAX);
  // Every text id of a record the server sent (collectIds), in order of arrival; may be
  // run more than once. Throws SyncDataError when the spool cannot be read back.
  void forEachServerId(const std::function<void(const QString&)>& fn);

 private:
  struct Spool;
  void seal(Spool& spool, const std::string& text);
  void skipRecord(const QString& type, const QString& id, const QString& why);
  void poison(const QString& line);
  void noteId(const std::string& id);

  PullInboxOptions options_;
  std::mutex mutex_;  // take() against discard()
  bool discarded_ = false;
  std::unique_ptr<QTemporaryDir> dir_;
  std::array<std::unique_ptr<Spool>, 9> spools_;
  std::unique_ptr<Spool> ids_;
  std::vector<uint8_t> key_;
  uint64_t nonce_ = 0;
  qint64 sinceProbe_ = 0;  // bytes written since free space was last looked at
  int64_t records_ = 0;
  int64_t newest_ = 0;
  int64_t poisoned_ = 0;
  int64_t skipped_ = 0;
};

}  // namespace app::sync
