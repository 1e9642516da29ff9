#pragma once
// The recently used emojis of one engine: most recent first, no repeats, at most 30
// after any use(), kept in the preferences under "vorlenta_recent_emojis".
//
// Only the main engine creates one (with the app's preferences) and loads it at
// start-up; the list is the same for every scope, so it does not change on login or
// logout.

#include <QString>
#include <QStringList>
#include <optional>

namespace app {
class SharedPreferences;
}

namespace app::emoji {

// The part of the preferences store the recent list needs: SharedPrefsStringList
// (below) over the app's store, or a fake in tests.
class StringListPrefs {
 public:
  virtual ~StringListPrefs() = default;
  // The stored list, or nullopt when the key is absent or holds something else.
  virtual std::optional<QStringList> getStringList(const QString& key) = 0;
  // Stores the list and starts writing the preferences file; the caller does not wait
  // for the write, and a failed write is the store's own business.
  virtual void setStringList(const QString& key, const QStringList& value) = 0;
};

// StringListPrefs over the app's preferences store (the main engine's).
class SharedPrefsStringList : public StringListPrefs {
 public:
  explicit SharedPrefsStringList(SharedPreferences& prefs) : prefs_(prefs) {}
  std::optional<QStringList> getStringList(const QString& key) override;
  void setStringList(const QString& key, const QStringList& value) override;

 private:
  SharedPreferences& prefs_;
};

class RecentEmojiStore {
 public:
  static constexpr int kMaxItems = 30;
  static constexpr const char* kPrefsKey = "vorlenta_recent_emojis";

  // `prefs` may be null (an engine without preferences): the list then lives in memory only.
  explicit RecentEmojiStore(StringListPrefs* prefs) : prefs_(prefs) {}

  // Once per store (later calls do nothing): a stored, non-empty list replaces the one
  // in memory, taken whole without trimming. Errors are ignored.
  void load();

  // Moves (or puts) `emoji` to the front, keeps the first 30 and saves the whole list
  // without waiting for the write.
  void use(const QString& emoji);

  // A copy of the list, most recent first.
  QStringList items() const { return items_; }

 private:
  StringListPrefs* prefs_;
  QStringList items_;
  bool loaded_ = false;
};

}  // namespace app::emoji
