#include "app/core/sync/pull_inbox.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstring>
#include <optional>

#include "app/core/api/api_json.h"
#include "common/aes_gcm.h"

namespace app::sync {

namespace crypto = vorlenta::crypto;

namespace {

constexpr size_t kHeader = 4 + 8;  // plaintext length, nonce counter
const QString kSpoolPrefix = QStringLiteral(".sync-inbox-");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Keeps only the envelope members the inbox reads; the record's other members are
// checked as JSON but not built.
bool envelopeOnly(int depth, Json::parse_event_t event, Json& parsed) {
  if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
    const auto& k = parsed.get_ref<const std::string&>();
    return k == "entity_type" || k == "entity_id" || k == "server_updated_at";
  }
  return true;
}

// Whether a JSON text nests deeper than the parser takes (the members the envelope
// drops are not looked at by it); strings are skipped.
bool nestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > vorlenta::json::kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

// The envelope members an oversized record's first bytes show: the scalar members of
// its outermost object as far as the head is whole JSON.
struct HeadEnvelope {
  int depth = 0;
  std::string member;  // the last member name of the outermost object
  std::optional<std::string> type;
  std::optional<std::string> id;
  std::optional<int64_t> serverTime;

  bool top() const { return depth == 1; }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t v) { return number(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return number(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return number(Json(v)); }
  bool number(const Json& v) {
    if (top() && member == "server_updated_at") serverTime = api::jsonTruncatedInt(v);
    return true;
  }
  bool string(Json::string_t& v) {
    if (top() && member == "entity_type") type = v;
    if (top() && member == "entity_id") id = v;
    return true;
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return ++depth > 0; }
  bool end_object() { return --depth >= 0; }
  bool start_array(std::size_t) { return ++depth > 0; }
  bool end_array() { return --depth >= 0; }
  bool key(Json::string_t& k) {
    if (top()) member = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }
};

std::array<uint8_t, crypto::kGcmNonceSize> nonceOf(uint64_t n) {
  std::array<uint8_t, crypto::kGcmNonceSize> out{};
  std::memcpy(out.data() + 4, &n, sizeof n);
  return out;
}

// The spool folders of one database share a name part of their own.
QString spoolPrefixOf(const QString& database) {
  if (database.isEmpty()) return {};
  const QByteArray digest =
      QCryptographicHash::hash(QFileInfo(database).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
  return kSpoolPrefix + QString::fromLatin1(digest.toHex().left(12)) + QLatin1Char('-');
}

}  // namespace

struct PullInbox::Spool {
  QFile file;
  bool reading = false;
};

PullInbox::PullInbox(PullInboxOptions options)
    : options_(std::move(options)), key_(crypto::randomBytes(crypto::kAesKeySize)) {
  const QString base = options_.folder.isEmpty() ? QDir::tempPath() : options_.folder;
  const QString own = spoolPrefixOf(options_.database);
  dir_ = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + (own.isEmpty() ? kSpoolPrefix : own) +
                                         QStringLiteral("XXXXXX"));
  if (!dir_->isValid() || key_.size() != crypto::kAesKeySize) throw SyncDataError("the pull spool cannot be made");
  const auto open = [this](Spool& spool, const QString& name) {
    spool.file.setFileName(dir_->filePath(name));
    if (!spool.file.open(QIODevice::ReadWrite | QIODevice::Truncate, kOwnerOnly))
      throw SyncDataError("the pull spool cannot be made");
  };
  for (size_t i = 0; i < spools_.size(); ++i) {
    spools_[i] = std::make_unique<Spool>();
    open(*spools_[i], QString::number(i));
  }
  if (options_.collectIds) {
    ids_ = std::make_unique<Spool>();
    open(*ids_, QStringLiteral("ids"));
  }
  // Spools a crash left behind can never be read again (their key went with the
  // process). Those of this database go now (no other pull of it runs), any other
  // once it is a day old; on a worker, as they may be large. The worker may start late,
  // when a later pull of this database has made its own spool already: only folders
  // older than this one are left behind.
  const QFileInfo mine(dir_->path());
  QThreadPool::globalInstance()->start([base, own, mineName = mine.fileName(), mineMade = mine.lastModified()] {
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto found = QDir(base).entryInfoList({kSpoolPrefix + QLatin1Char('*')},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& d : found) {
      const QString name = d.fileName();
      if (name == mineName) continue;
      const bool ofThisDatabase = !own.isEmpty() && name.startsWith(own) && name.size() == own.size() + 6;
      const bool leftBehind = ofThisDatabase && d.lastModified() < mineMade;
      if (leftBehind || d.lastModified().toUTC() < dayAgo) QDir(d.absoluteFilePath()).removeRecursively();
    }
  });
}

PullInbox::~PullInbox() { discard(); }

void PullInbox::discard() {
  // Closing and removing hundreds of MB of spool take a while: done on a worker, not on
  // the thread that lets the inbox go (the GUI thread).
  struct Remains {
    std::unique_ptr<QTemporaryDir> dir;
    std::array<std::unique_ptr<Spool>, 9> spools;
    std::unique_ptr<Spool> ids;
  };
  auto remains = std::make_shared<Remains>();
  {
    std::lock_guard lock(mutex_);
    if (discarded_) return;
    discarded_ = true;
    remains->dir = std::move(dir_);
    remains->spools = std::move(spools_);
    remains->ids = std::move(ids_);
  }
  QThreadPool::globalInstance()->start([remains]() mutable {
    for (auto& s : remains->spools) s.reset();
    remains->ids.reset();
    remains.reset();
  });
}

void PullInbox::seal(Spool& spool, const std::string& text) {
  const uint64_t n = ++nonce_;
  const auto nonce = nonceOf(n);
  const auto sealed = crypto::aesGcmEncrypt(
      key_, nonce, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!sealed) throw SyncDataError("the pull spool cannot be written");
  char header[kHeader];
  const uint32_t length = uint32_t(text.size());
  std::memcpy(header, &length, 4);
  std::memcpy(header + 4, &n, 8);
  if (spool.file.write(header, kHeader) != qint64(kHeader) ||
      spool.file.write(reinterpret_cast<const char*>(sealed->ciphertext.data()), qint64(sealed->ciphertext.size())) !=
          qint64(sealed->ciphertext.size()) ||
      spool.file.write(reinterpret_cast<const char*>(sealed->tag.data()), qint64(sealed->tag.size())) !=
          qint64(sealed->tag.size())) {
    throw SyncDataError("the pull spool cannot be written: " + spool.file.errorString().toStdString());
  }
  sinceProbe_ += qint64(kHeader + sealed->ciphertext.size() + sealed->tag.size());
  if (sinceProbe_ < kProbeEveryBytes) return;
  sinceProbe_ = 0;
  const QString folder = dir_->path();
  const qint64 free =
      options_.freeSpace ? options_.freeSpace(folder) : QStorageInfo(folder).bytesAvailable();
  if (free >= 0 && free < options_.minFreeBytes)
    throw SyncDataError("the pull spool cannot be written: too little free space on the disk");
}

void PullInbox::poison(const QString& line) {
  if (++poisoned_ <= kLoggedSkips && options_.log) options_.log(line);
}

void PullInbox::skipRecord(const QString& type, const QString& id, const QString& why) {
  if (poisoned_ >= kLoggedSkips || !options_.log) {
    ++poisoned_;
    return;
  }
  poison(QStringLiteral("[sync] 跳过无法应用的记录 type=%1 id=%2: %3")
                .arg(type.isEmpty() ? QStringLiteral("-") : type.left(80), id.isEmpty() ? QStringLiteral("-") : id.left(80), why));
}

void PullInbox::noteId(const std::string& id) {
  if (options_.collectIds) seal(*ids_, id);
}

void PullInbox::take(std::string&& text) {
  std::lock_guard lock(mutex_);
  if (discarded_) throw SyncDataError("the pull was given up");
  ++records_;
  const std::optional<Json> envelope = vorlenta::json::parse(text, envelopeOnly);
  if (!envelope || !envelope->is_object()) {
    poison(envelope ? QStringLiteral("[sync] 跳过无法应用的记录 (not an object)")
                    : QStringLiteral("[sync] 跳过无法应用的记录 (not JSON)"));
    return;
  }
  if (const Json* s = api::jsonMember(*envelope, "server_updated_at")) {
    if (const auto v = api::jsonTruncatedInt(*s); v && *v > newest_) newest_ = *v;
  }
  const Json* type = api::jsonMember(*envelope, "entity_type");
  const Json* id = api::jsonMember(*envelope, "entity_id");
  if (!type || !type->is_string()) {
    ++skipped_;
    return;
  }
  const bool textId = id && id->is_string();
  if (textId) noteId(id->get_ref<const std::string&>());
  const auto& name = type->get_ref<const std::string&>();
  // Filed, it could not be read back: skipped now, like any record failing its checks.
  if (nestedTooDeep(text)) {
    skipRecord(QString::fromStdString(name), textId ? QString::fromStdString(id->get<std::string>()) : QString(),
               QStringLiteral("nested too deeply"));
    return;
  }
  const auto& types = entityTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    if (name == types[i].name) {
      seal(*spools_[i], text);
      return;
    }
  }
  ++skipped_;  // a type outside the nine
}

void PullInbox::takeOversized(std::string&& head, std::size_t length) {
  std::lock_guard lock(mutex_);
  if (discarded_) throw SyncDataError("the pull was given up");
  ++records_;
  HeadEnvelope envelope;
  (void)Json::sax_parse(head, &envelope, Json::input_format_t::json, /*strict=*/false);
  if (envelope.serverTime && *envelope.serverTime > newest_) newest_ = *envelope.serverTime;
  // The server holds this id: the full reconcile must not take the row for gone.
  if (envelope.type && envelope.id) noteId(*envelope.id);
  skipRecord(QString::fromStdString(envelope.type.value_or(std::string())),
             QString::fromStdString(envelope.id.value_or(std::string())),
             QStringLiteral("record of %1 bytes is too large").arg(length));
}

namespace {

// The next sealed text of `file`; none at its end. Throws SyncDataError.
std::optional<std::string> unseal(QFile& file, const std::vector<uint8_t>& key) {
  if (file.atEnd()) return std::nullopt;
  char header[kHeader];
  if (file.read(header, kHeader) != qint64(kHeader)) throw SyncDataError("the pull spool cannot be read");
  uint32_t length = 0;
  uint64_t n = 0;
  std::memcpy(&length, header, 4);
  std::memcpy(&n, header + 4, 8);
  std::vector<uint8_t> sealed(size_t(length) + crypto::kGcmTagSize);
  if (file.read(reinterpret_cast<char*>(sealed.data()), qint64(sealed.size())) != qint64(sealed.size()))
    throw SyncDataError("the pull spool cannot be read");
  const auto nonce = nonceOf(n);
  const auto plain = crypto::aesGcmDecrypt(key, nonce, std::span<const uint8_t>(sealed.data(), length),
                                           std::span<const uint8_t>(sealed.data() + length, crypto::kGcmTagSize));
  if (!plain) throw SyncDataError("the pull spool is damaged");
  return std::string(reinterpret_cast<const char*>(plain->data()), plain->size());
}

}  // namespace

std::vector<Json> PullInbox::read(size_t typeIndex, size_t max, size_t maxBytes) {
  std::vector<Json> out;
  size_t bytes = 0;
  std::lock_guard lock(mutex_);
  if (discarded_) throw SyncDataError("the pull was given up");
  if (typeIndex >= spools_.size()) return out;
  Spool& spool = *spools_[typeIndex];
  if (!spool.reading) {
    spool.reading = true;
    if (!spool.file.flush() || !spool.file.seek(0)) throw SyncDataError("the pull spool cannot be read");
  }
  while (out.size() < max && bytes < maxBytes) {
    std::optional<std::string> text = unseal(spool.file, key_);
    if (!text) break;
    bytes += text->size();
    std::optional<Json> record = vorlenta::json::parse(*text);
    if (!record) throw SyncDataError("the pull spool is damaged");
    out.push_back(std::move(*record));
  }
  return out;
}

void PullInbox::forEachServerId(const std::function<void(const QString&)>& fn) {
  std::lock_guard lock(mutex_);
  if (discarded_) throw SyncDataError("the pull was given up");
  if (!ids_) return;
  if (!ids_->file.flush()) throw SyncDataError("the pull spool cannot be read");
  QFile file(ids_->file.fileName());
  if (!file.open(QIODevice::ReadOnly)) throw SyncDataError("the pull spool cannot be read");
  while (std::optional<std::string> id = unseal(file, key_)) fn(QString::fromStdString(*id));
}

}  // namespace app::sync
