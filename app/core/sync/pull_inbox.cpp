#include "app/core/sync/pull_inbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstring>

#include "app/core/api/api_json.h"
#include "common/aes_gcm.h"

namespace app::sync {

namespace crypto = vorlenta::crypto;

namespace {

constexpr size_t kHeader = 4 + 8;  // plaintext length, nonce counter

// Keeps only the envelope members the inbox reads; the record's other members are
// checked as JSON but not built.
bool envelopeOnly(int depth, Json::parse_event_t event, Json& parsed) {
  if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
    const auto& k = parsed.get_ref<const std::string&>();
    return k == "entity_type" || k == "entity_id" || k == "server_updated_at";
  }
  return true;
}

std::array<uint8_t, crypto::kGcmNonceSize> nonceOf(uint64_t n) {
  std::array<uint8_t, crypto::kGcmNonceSize> out{};
  std::memcpy(out.data() + 4, &n, sizeof n);
  return out;
}

}  // namespace

struct PullInbox::Spool {
  QFile file;
  bool reading = false;
};

PullInbox::PullInbox(const QString& folder, bool collectIds)
    : key_(crypto::randomBytes(crypto::kAesKeySize)), collectIds_(collectIds) {
  const QString base = folder.isEmpty() ? QDir::tempPath() : folder;
  // Spools a crash left behind can never be read again (their key went with the
  // process): removed on a worker once they are a day old.
  QThreadPool::globalInstance()->start([base] {
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto stale = QDir(base).entryInfoList({QStringLiteral(".sync-inbox-*")},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& d : stale) {
      if (d.lastModified().toUTC() < dayAgo) QDir(d.absoluteFilePath()).removeRecursively();
    }
  });
  dir_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/.sync-inbox-XXXXXX"));
  if (!dir_->isValid() || key_.size() != crypto::kAesKeySize) throw SyncDataError("the pull spool cannot be made");
  for (size_t i = 0; i < spools_.size(); ++i) {
    spools_[i] = std::make_unique<Spool>();
    spools_[i]->file.setFileName(dir_->filePath(QString::number(i)));
    if (!spools_[i]->file.open(QIODevice::ReadWrite | QIODevice::Truncate))
      throw SyncDataError("the pull spool cannot be made");
  }
}

PullInbox::~PullInbox() { discard(); }

void PullInbox::discard() {
  // Closing and removing hundreds of MB of spool and freeing the ids take a while: done
  // on a worker, not on the thread that lets the inbox go (the GUI thread).
  struct Remains {
    std::unique_ptr<QTemporaryDir> dir;
    std::array<std::unique_ptr<Spool>, 9> spools;
    QSet<QString> ids;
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
}

void PullInbox::take(std::string&& text) {
  std::lock_guard lock(mutex_);
  if (discarded_) throw SyncDataError("the pull was given up");
  ++records_;
  const std::optional<Json> envelope = vorlenta::json::parse(text, envelopeOnly);
  if (!envelope || !envelope->is_object()) {
    ++poisoned_;
    lines_ << (envelope ? QStringLiteral("[sync] 跳过无法应用的记录 (not an object)")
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
  if (collectIds_ && id && id->is_string()) ids_.insert(QString::fromStdString(id->get<std::string>()));
  const auto& name = type->get_ref<const std::string&>();
  const auto& types = entityTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    if (name == types[i].name) {
      seal(*spools_[i], text);
      return;
    }
  }
  ++skipped_;  // a type outside the nine
}

std::vector<Json> PullInbox::read(size_t typeIndex, size_t max) {
  std::vector<Json> out;
  std::lock_guard lock(mutex_);
  if (discarded_) throw SyncDataError("the pull was given up");
  if (typeIndex >= spools_.size()) return out;
  Spool& spool = *spools_[typeIndex];
  if (!spool.reading) {
    spool.reading = true;
    if (!spool.file.flush() || !spool.file.seek(0)) throw SyncDataError("the pull spool cannot be read");
  }
  while (out.size() < max && !spool.file.atEnd()) {
    char header[kHeader];
    if (spool.file.read(header, kHeader) != qint64(kHeader)) throw SyncDataError("the pull spool cannot be read");
    uint32_t length = 0;
    uint64_t n = 0;
    std::memcpy(&length, header, 4);
    std::memcpy(&n, header + 4, 8);
    std::vector<uint8_t> sealed(size_t(length) + crypto::kGcmTagSize);
    if (spool.file.read(reinterpret_cast<char*>(sealed.data()), qint64(sealed.size())) != qint64(sealed.size()))
      throw SyncDataError("the pull spool cannot be read");
    const auto nonce = nonceOf(n);
    const auto plain = crypto::aesGcmDecrypt(key_, nonce, std::span<const uint8_t>(sealed.data(), length),
                                             std::span<const uint8_t>(sealed.data() + length, crypto::kGcmTagSize));
    if (!plain) throw SyncDataError("the pull spool is damaged");
    std::optional<Json> record =
        vorlenta::json::parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!record) throw SyncDataError("the pull spool is damaged");
    out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace app::sync
