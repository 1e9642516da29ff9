#pragma once
// The app's key-value store: "shared_preferences.json" in the data root, shared by
// all account scopes, loaded once into memory and written back whole after every
// change. Only the main engine uses it.
//
// File: one JSON object; each member is a stored key and its value (a string, an
// integer, a boolean or a list of strings; structured values are JSON text inside a
// string). Every key is stored with the prefix "vl."; a key given with the prefix
// is used unchanged, so "vl.x" and "x" name the same entry. Keys in use: prefs_keys.h.
//
// Reads answer from memory. Writes change memory at once and queue a save on one
// serial background thread, so the GUI thread never waits for the disk; a save
// writes the map as it is when the save runs (changes made before a save started
// share it). Each save writes "<file>.tmp", syncs it, and renames it over the
// file (then syncs the folder); when that rename fails it swaps in three steps via
// "<file>.old" and rolls back on failure. Each writer's future answers true when
// the save that carried its change succeeded; a later read sees the new value
// either way.
//
// Load: a valid file is used and a leftover ".tmp" deleted. A missing, empty or
// damaged file is recovered from ".tmp", then ".old" (when either holds a JSON
// object) before starting empty. A damaged file (also one the JSON parser refuses as
// too long or too deeply nested) is first moved aside to "<file>.corrupt-<ms>"; when
// it cannot be moved, this run keeps its changes in memory only, so the damaged file
// is never overwritten. A file that cannot be read (no permission, an I/O error, not
// a regular file) is left as it is and this run keeps to memory. Loading takes time
// linear in the size of the file and never waits on a FIFO.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/foundation/prefs_file_ops.h"

namespace app {

class SharedPreferences {
 public:
  static constexpr const char* kKeyPrefix = "vl.";
  static constexpr const char* kFileName = "shared_preferences.json";

  // The process-wide store over the data root's file, loaded on first use (one
  // small file read, during start-up). Without a data root it lives in memory only
  // and every write answers false.
  static SharedPreferences& getInstance();

  // A store over `file` (empty: memory only). `ops` defaults to the real file system.
  static std::unique_ptr<SharedPreferences> load(const QString& file, std::shared_ptr<PrefsFileOps> ops = nullptr);

  // Finishes the queued saves first.
  ~SharedPreferences();
  SharedPreferences(const SharedPreferences&) = delete;
  SharedPreferences& operator=(const SharedPreferences&) = delete;

  // Each reader answers only its own kind of value, else none.
  std::optional<QString> getString(const QString& key) const;
  std::optional<int64_t> getInt(const QString& key) const;  // integers only (not 1.0)
  std::optional<bool> getBool(const QString& key) const;
  // A list: the text form of each item (a number 3 gives "3").
  std::optional<QStringList> getStringList(const QString& key) const;
  bool containsKey(const QString& key) const;

  QFuture<bool> setString(const QString& key, const QString& value);
  QFuture<bool> setBool(const QString& key, bool value);
  QFuture<bool> setInt(const QString& key, int64_t value);
  QFuture<bool> setStringList(const QString& key, const QStringList& value);
  QFuture<bool> remove(const QString& key);

  // The file this store saves to; empty when it keeps to memory.
  QString filePath() const;
  // Blocks until every queued save has finished. For shutdown and tests; never
  // call it on the GUI thread while the app runs.
  void waitForPendingWrites() const;

  static QString storedKey(const QString& key);

 private:
  SharedPreferences(const QString& file, std::shared_ptr<PrefsFileOps> ops);
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace app
