/*
 * Keeps one JSON object in memory behind typed getters and setters and copies it to the disk from
 * a background thread. A setter changes the map under mapMutex, lets that go, then leaves a
 * promise in the queue under queueMutex; the worker takes the waiting promises together, dumps the
 * map, writes it and answers them with one result. The two mutexes are not held at the same time,
 * so they cannot deadlock against each other. Loading fills the map and sets writable without a
 * lock, so it must end before other threads get the store.
 */
#include "app/core/foundation/shared_preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/debug_log.h"
#include "common/clock.h"
#include "common/futures.h"
#include "common/json.h"

namespace app {

using vorlenta::json::Json;

namespace {

std::string toStd(const QString& s) { return s.toStdString(); }

// Parses `text` as a JSON object; false for anything else.
bool parseObject(const QByteArray& text, Json* out) {
  std::optional<Json> parsed =
      vorlenta::json::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  // Valid JSON of another kind, such as [1,2] or 3, is refused too, and *out keeps its old value.
  if (!parsed || !parsed->is_object()) return false;
  *out = std::move(*parsed);
  return true;
}

// The members of `object` whose value is not null. A parsed object has no
// duplicate names, so members are appended without a lookup each.
Json withoutNulls(Json&& object) {
  auto& in = object.get_ref<Json::object_t&>();
  if (std::none_of(in.begin(), in.end(), [](const auto& member) { return member.second.is_null(); }))
    return std::move(object);
  Json map = Json::object();
  // Appending to the underlying container skips the name search of a normal insert, which would
  // make a large object quadratic.
  auto& out = static_cast<Json::object_t::Container&>(map.get_ref<Json::object_t&>());
  out.reserve(in.size());
  for (auto& member : in)
    if (!member.second.is_null()) out.emplace_back(member.first, std::move(member.second));
  return map;
}

// Whether `text` holds nothing but white space (without copying it).
bool isBlank(const QByteArray& text) {
  // Empty text counts as blank, but a NUL byte does not: a file of zero bytes is handled as
  // damaged, not as empty.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

QString itemText(const Json& item) {
  return QString::fromStdString(vorlenta::json::textForm(item, vorlenta::json::NullText::Literal));
}

}  // namespace

struct SharedPreferences::Impl {
  QString file;  // empty: memory only
  std::shared_ptr<PrefsFileOps> ops;
  // Set while loading and fixed afterwards, which is why queueSave reads it without a lock. It
  // stays false for a memory-only store.
  bool writable = false;

  mutable std::mutex mapMutex;
  Json map = Json::object();

  // The save queue: at most one save runs and one waits; a change made while a
  // save waits joins it (it will write the latest map anyway).
  mutable std::mutex queueMutex;
  std::condition_variable wakeWorker;
  mutable std::condition_variable idle;
  std::vector<QPromise<bool>> waiting;
  bool saveWaiting = false;
  bool saveRunning = false;
  bool stopping = false;
  std::thread worker;

  // Stops the worker only after a waiting save has run, so changes queued before destruction still
  // reach the disk. Setting the flag under queueMutex keeps the worker from missing the wake-up
  // between its check and its wait.
  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      stopping = true;
    }
    wakeWorker.notify_all();
    if (worker.joinable()) worker.join();
  }

  QString tmpPath() const { return file + QStringLiteral(".tmp"); }
  QString oldPath() const { return file + QStringLiteral(".old"); }

  QFuture<bool> queueSave() {
    // The change stays in the map, but no thread is started and the writer learns at once that it
    // was not saved.
    if (!writable) return vorlenta::futures::readyFuture(false);
    QPromise<bool> promise;
    promise.start();
    QFuture<bool> future = promise.future();
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      // The caller must have changed the map already: whichever save takes this promise dumps the
      // map later, so its result covers the change.
      waiting.push_back(std::move(promise));
      saveWaiting = true;
      // Started by the first save, under queueMutex so that two writers cannot both start it.
      if (!worker.joinable()) worker = std::thread([this] { run(); });
    }
    wakeWorker.notify_one();
    return future;
  }

  void run() {
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;) {
      wakeWorker.wait(lock, [this] { return saveWaiting || stopping; });
      // Tested before stopping counts, so a save still waiting at shutdown is run first.
      if (!saveWaiting) break;  // stopping with nothing left to save
      std::vector<QPromise<bool>> promises = std::move(waiting);
      // A moved-from vector has no guaranteed content; clearing it makes it surely empty for the
      // next writers.
      waiting.clear();
      // Cleared before the map is dumped: a change that comes during the save asks for another
      // one. With writes A, then B and C while A is being saved, B and C share the second save.
      // Both flags change under one lock, so waitForPendingWrites cannot see a gap between them.
      saveWaiting = false;
      saveRunning = true;
      lock.unlock();
      bool ok = false;
      // An exception leaving the thread function would end the process; here it counts as a failed
      // save and the promises are still answered.
      try {
        ok = saveOnce();
      } catch (...) {
        ok = false;
      }
      // Answered without queueMutex, since a continuation may run right here and queue another
      // save. It must not call waitForPendingWrites, because saveRunning is still true. Dropping
      // that flag afterwards means the futures are finished when a waiter returns.
      for (auto& p : promises) {
        p.addResult(ok);
        p.finish();
      }
      lock.lock();
      saveRunning = false;
      idle.notify_all();
    }
    idle.notify_all();
  }

  QByteArray serialize() const {
    // Held for the dump only, so getters and setters do not wait for the disk write that follows.
    std::lock_guard<std::mutex> lock(mapMutex);
    const std::string text = vorlenta::json::dump(map);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  }

  bool saveOnce() {
    const QByteArray text = serialize();
    const QString dir = QFileInfo(file).absolutePath();
    const QString tmp = tmpPath();
    const QString old = oldPath();
    QString error;
    if (!ops->writeSynced(tmp, text, &error)) {
      dlog(QStringLiteral("[prefs] 写临时文件失败: ") + error);
      // The stored file is still untouched; a partly written ".tmp" must not stay behind as a
      // candidate for recovery.
      ops->remove(tmp, nullptr);
      return false;
    }
    if (ops->rename(tmp, file, nullptr)) {
      ops->syncDir(dir);
      return true;
    }
    // The plain rename failed: swap in three steps through ".old".
    bool ok = ops->remove(old, &error);
    // On a first save there is no file to move aside. Once this step is done, ".old" holds the
    // previous content and ".tmp" the new one, so a crash before the next rename leaves both for
    // loadFromDisk.
    if (ok && ops->exists(file)) ok = ops->rename(file, old, &error);
    if (ok) ok = ops->rename(tmp, file, &error);
    if (ok) {
      ops->syncDir(dir);
      // The previous copy goes only after the folder sync that follows the new file's rename.
      ops->remove(old, nullptr);
      dlog(QStringLiteral("[prefs] rename 首次失败 → 三步入换成功 ✓"));
      return true;
    }
    // Needed when the file was moved aside but ".tmp" could not take its place. If the file is
    // still there, it is the current content and must not be replaced by an older ".old".
    if (ops->exists(old) && !ops->exists(file)) ops->rename(old, file, nullptr);
    dlog(QStringLiteral("[prefs] 写盘失败（已回滚，数据未丢）: ") + error);
    ops->remove(tmp, nullptr);
    return false;
  }

  // Reads `path` as a JSON object; false when it is missing, unreadable or not one.
  bool readObject(const QString& path, Json* out) {
    QByteArray text;
    if (ops->read(path, &text, nullptr) != PrefsFileOps::ReadStatus::Ok) return false;
    return parseObject(text, out);
  }

  void loadFromDisk() {
    writable = true;
    QByteArray text;
    QString error;
    Json object;
    const auto status = ops->read(file, &text, &error);
    if (status == PrefsFileOps::ReadStatus::Error) {
      // Nothing says the file is damaged (it may hold the login): it stays as it is,
      // with its companions, and this run keeps to memory.
      writable = false;
      dlog(QStringLiteral("[prefs] 偏好文件无法读取（%1）→ 原文件保留不动，本次运行只存内存").arg(error));
      return;
    }
    // An object without members ("{}") is valid and gives an empty store; it does not start a
    // recovery from the companions.
    if (status == PrefsFileOps::ReadStatus::Ok && !isBlank(text) && parseObject(text, &object)) {
      map = withoutNulls(std::move(object));
      if (ops->exists(tmpPath()) && ops->remove(tmpPath(), nullptr))
        dlog(QStringLiteral("[prefs] 已清理残留的 .tmp ✓"));
      return;
    }

    // The file is missing, blank or damaged.
    QString line;
    // A missing file leaves `line` empty, and the code below uses that to tell it from a blank or
    // damaged one.
    if (status == PrefsFileOps::ReadStatus::TooLarge ||
        (status == PrefsFileOps::ReadStatus::Ok && !isBlank(text))) {
      const QString reason = status == PrefsFileOps::ReadStatus::TooLarge ? QStringLiteral("超过大小上限")
                                                                          : QStringLiteral("不是 JSON 对象");
      const QString aside =
          file + QStringLiteral(".corrupt-") + QString::number(vorlenta::Clock::system().nowMs());
      QString moveError;
      if (ops->rename(file, aside, &moveError)) {
        ops->syncDir(QFileInfo(file).absolutePath());
        line = QStringLiteral("[prefs] 偏好文件损坏（%1）→ 已另存为 %2").arg(reason, QFileInfo(aside).fileName());
      } else {
        // Recovery below still fills the map from a companion, but its queueSave then answers
        // false and writes nothing.
        writable = false;
        line = QStringLiteral("[prefs] 偏好文件损坏（%1）且无法移开（%2）→ 本次运行只存内存，不覆盖原文件")
                   .arg(reason, moveError);
      }
    } else if (status == PrefsFileOps::ReadStatus::Ok) {
      line = QStringLiteral("[prefs] 偏好文件为空");
    }

    // A crash inside a save leaves the next content in ".tmp" (complete: it was
    // synced before any rename) and the previous one in ".old".
    for (const QString& candidate : {tmpPath(), oldPath()}) {
      if (!readObject(candidate, &object)) continue;
      map = withoutNulls(std::move(object));
      const QString suffix = candidate.mid(file.size());
      line += (line.isEmpty() ? QStringLiteral("[prefs] 偏好文件缺失") : QString()) +
              QStringLiteral(" → 已从 %1 恢复 ✓").arg(suffix);
      dlog(line);
      // Brings the recovered content back under the main name; nobody waits for the result.
      queueSave();
      return;
    }

    if (ops->exists(tmpPath()) && ops->remove(tmpPath(), nullptr)) {
      if (line.isEmpty()) {
        dlog(QStringLiteral("[prefs] 已清理残留的 .tmp ✓"));
        return;
      }
      line += QStringLiteral("，已清理残留的 .tmp");
    }
    // A first start, with neither file nor leftovers, logs nothing.
    if (!line.isEmpty()) dlog(line + QStringLiteral(" → 从空开始"));
  }
};

SharedPreferences::SharedPreferences(const QString& file, std::shared_ptr<PrefsFileOps> ops) : d(new Impl) {
  d->file = file;
  d->ops = ops ? std::move(ops) : std::make_shared<PrefsFileOps>();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
SharedPreferences::~SharedPreferences() = default;

std::unique_ptr<SharedPreferences> SharedPreferences::load(const QString& file, std::shared_ptr<PrefsFileOps> ops) {
  std::unique_ptr<SharedPreferences> prefs(new SharedPreferences(file, std::move(ops)));
  if (!file.isEmpty()) prefs->d->loadFromDisk();
  return prefs;
}

SharedPreferences& SharedPreferences::getInstance() {
  static std::mutex m;
  static std::unique_ptr<SharedPreferences> instance;
  // Held through the load, so callers racing on first use wait and get the same store.
  std::lock_guard<std::mutex> lock(m);
  if (!instance) {
    const auto root = AppPaths::globalDirSync();
    if (!root) std::fprintf(stderr, "[prefs] 没有数据目录 → 偏好只存于内存\n");
    instance = load(root ? QDir(*root).filePath(QString::fromLatin1(kFileName)) : QString());
  }
  return *instance;
}

QString SharedPreferences::storedKey(const QString& key) {
  const QString prefix = QString::fromLatin1(kKeyPrefix);
  return key.startsWith(prefix) ? key : prefix + key;
}

std::optional<QString> SharedPreferences::getString(const QString& key) const {
  std::lock_guard<std::mutex> lock(d->mapMutex);
  // find, unlike operator[], does not insert a missing key. The value is copied out before the
  // lock is released.
  auto it = d->map.find(toStd(storedKey(key)));
  if (it == d->map.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

std::optional<int64_t> SharedPreferences::getInt(const QString& key) const {
  std::lock_guard<std::mutex> lock(d->mapMutex);
  auto it = d->map.find(toStd(storedKey(key)));
  if (it == d->map.end()) return std::nullopt;
  // Tested first because is_number_integer is true for unsigned numbers as well.
  // 9223372036854775807 is returned, while 9223372036854775808 gives none instead of wrapping to a
  // negative number.
  if (it->is_number_unsigned()) {
    const auto u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

std::optional<bool> SharedPreferences::getBool(const QString& key) const {
  std::lock_guard<std::mutex> lock(d->mapMutex);
  auto it = d->map.find(toStd(storedKey(key)));
  if (it == d->map.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<QStringList> SharedPreferences::getStringList(const QString& key) const {
  std::lock_guard<std::mutex> lock(d->mapMutex);
  auto it = d->map.find(toStd(storedKey(key)));
  if (it == d->map.end() || !it->is_array()) return std::nullopt;
  QStringList out;
  out.reserve(static_cast<qsizetype>(it->size()));
  for (const auto& item : *it) out.append(itemText(item));
  return out;
}

bool SharedPreferences::containsKey(const QString& key) const {
  std::lock_guard<std::mutex> lock(d->mapMutex);
  // True for a value of any kind, so a typed getter may still answer none for the same key.
  return d->map.contains(toStd(storedKey(key)));
}

QFuture<bool> SharedPreferences::setString(const QString& key, const QString& value) {
  {
    // The inner block frees mapMutex before queueSave takes queueMutex. The assignment replaces an
    // earlier value of any kind, and an unchanged value is saved again too.
    std::lock_guard<std::mutex> lock(d->mapMutex);
    d->map[toStd(storedKey(key))] = toStd(value);
  }
  return d->queueSave();
}

QFuture<bool> SharedPreferences::setBool(const QString& key, bool value) {
  {
    std::lock_guard<std::mutex> lock(d->mapMutex);
    d->map[toStd(storedKey(key))] = value;
  }
  return d->queueSave();
}

QFuture<bool> SharedPreferences::setInt(const QString& key, int64_t value) {
  {
    std::lock_guard<std::mutex> lock(d->mapMutex);
    d->map[toStd(storedKey(key))] = value;
  }
  return d->queueSave();
}

QFuture<bool> SharedPreferences::setStringList(const QString& key, const QStringList& value) {
  Json list = Json::array();
  // Converted before locking, so a long list does not hold up readers.
  for (const QString& s : value) list.push_back(toStd(s));
  {
    std::lock_guard<std::mutex> lock(d->mapMutex);
    d->map[toStd(storedKey(key))] = std::move(list);
  }
  return d->queueSave();
}

QFuture<bool> SharedPreferences::remove(const QString& key) {
  {
    std::lock_guard<std::mutex> lock(d->mapMutex);
    // Removing an absent key changes nothing but still queues a save, and the future tells how
    // that save went.
    d->map.erase(toStd(storedKey(key)));
  }
  return d->queueSave();
}

QString SharedPreferences::filePath() const { return d->file; }

void SharedPreferences::waitForPendingWrites() const {
  std::unique_lock<std::mutex> lock(d->queueMutex);
  // Returns at once for a memory-only store, whose flags are never set; writes that keep arriving
  // prolong the wait.
  d->idle.wait(lock, [this] { return !d->saveWaiting && !d->saveRunning; });
}

}  // namespace app
