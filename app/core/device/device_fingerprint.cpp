/*
 * Derives a stable id for the computer by hashing a board or system id, and supplies the computer
 * name. get answers from the cache or runs compute, which tries the board UUID, then the machine
 * id, and hashes the first one isValidId accepts. An id source that is unset, answers nothing or
 * throws counts as having no id. The cache is a plain member without a lock, so calls on one
 * object must not overlap between threads.
 */
#include "app/core/device/device_fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>
#include <QFuture>

namespace app::device {

namespace {

std::optional<QString> trimmedOrNone(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

std::optional<QString> readSmallFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // Files under /sys report a size that says nothing about their content, so the bytes actually
  // read are tested, with 4096 as the upper limit.
  const QByteArray bytes = f.read(4096);
  if (bytes.isEmpty()) return std::nullopt;
  return QString::fromUtf8(bytes);
}

// An empty string gives true, so callers test for length or emptiness first.
bool allOf(const QString& s, bool (*pred)(QChar)) {
  for (QChar c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

}  // namespace

DeviceFingerprint::Sources DeviceFingerprint::systemSources() {
  Sources s;
  s.boardUuid = [] { return readSmallFile(QStringLiteral("/sys/class/dmi/id/product_uuid")); };
  s.machineId = []() -> std::optional<QString> {
    const QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty()) return std::nullopt;
    return QString::fromUtf8(id);
  };
  s.computerName = [] { return QSysInfo::machineHostName(); };
  return s;
}

DeviceFingerprint::DeviceFingerprint(Sources sources) : sources_(std::move(sources)) {}

QFuture<std::optional<QString>> DeviceFingerprint::get() {
  if (cache_ && !cache_->isEmpty()) return QtFuture::makeReadyFuture(cache_);
  return QtFuture::makeReadyFuture(compute());
}

std::optional<QString> DeviceFingerprint::compute() {
  auto read = [](const std::function<std::optional<QString>()>& source) -> std::optional<QString> {
    if (!source) return std::nullopt;
    try {
      const auto raw = source();
      if (!raw) return std::nullopt;
      return trimmedOrNone(*raw);
    } catch (...) {
      return std::nullopt;
    }
  };
  std::optional<QString> id = read(sources_.boardUuid);
  if (!isValidId(id)) id = read(sources_.machineId);
  if (!isValidId(id)) return std::nullopt;
  cache_ = sha256Hex(*id);
  return cache_;
}

bool DeviceFingerprint::isValidId(const std::optional<QString>& id) {
  if (!id) return false;
  const QString t = id->trimmed();
  if (t.isEmpty()) return false;

  // Upper case and removed dashes let one test cover the spellings:
  // "ffffffff-ffff-ffff-ffff-ffffffffffff" becomes 32 times F and is refused. The minimum of 8
  // lets a short id such as "FF" pass this test.
  const QString n = t.toUpper().remove(QLatin1Char('-'));
  if (n.size() >= 8 && allOf(n, [](QChar c) { return c == QLatin1Char('F'); })) return false;

  if (allOf(t, [](QChar c) { return c == QLatin1Char('0'); })) return false;

  const auto asciiDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  // "12345678" is refused here, while "1234567" is one digit too short for this test.
  if (t.size() >= 8 && allOf(t, asciiDigit)) return false;

  QString compact;
  compact.reserve(t.size());
  for (QChar c : t) {
    // Inner spaces go as well, so "To be filled by O.E.M." becomes "TOBEFILLEDBYO.E.M." and
    // matches the list. Dots and slashes stay, because the entries contain them.
    if (!c.isSpace()) compact.append(c);
  }
  compact = compact.toUpper();
  static const QStringList placeholders = {
      QStringLiteral("DEFAULTSTRING"), QStringLiteral("TOBEFILLEDBYO.E.M."), QStringLiteral("O.E.M."),
      QStringLiteral("NONE"),          QStringLiteral("N/A"),                QStringLiteral("NOTSPECIFIED"),
      QStringLiteral("SYSTEMSERIALNUMBER"), QStringLiteral("CHASSIS"),     QStringLiteral("UNKNOWN"),
  };
  return !placeholders.contains(compact);
}

QString DeviceFingerprint::sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString DeviceFingerprint::model() const {
  if (!sources_.computerName) return {};
  try {
    return sources_.computerName();
  } catch (...) {
    return {};
  }
}

}  // namespace app::device
