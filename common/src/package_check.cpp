#include "common/package_check.h"

#include <zip.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <vector>

#include "common/platform.h"

namespace vorlenta::update {

namespace {

constexpr qint64 kVersionTextMax = 64 * 1024;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

PackageCheck fail(const QString& reason) { return {false, reason}; }

QString broken() { return QStringLiteral("解压失败（包损坏？）"); }

// Reads a whole entry (checking its CRC); keeps at most `keep` bytes of it in `out`.
bool readEntry(zip_t* za, zip_uint64_t index, qint64 keep, QByteArray* out, qint64* total) {
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(za, index, 0));
  if (!f) return false;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) break;
    *total += n;
    if (*total > kMaxPackageTotalBytes) return false;
    if (out && out->size() < keep) out->append(buf.data(), static_cast<qsizetype>(std::min<qint64>(n, keep - out->size())));
  }
  return true;
}

bool hasFormatLine(const QByteArray& versionText) {
  for (const QByteArray& line : versionText.split('\n')) {
    const QByteArray t = line.trimmed();
    const int eq = t.indexOf('=');
    if (eq < 0) continue;
    if (t.left(eq).trimmed() == "pkg_format" && t.mid(eq + 1).trimmed() == "1") return true;
  }
  return false;
}

}  // namespace

bool isSafeEntryName(const QString& name) {
  if (name.isEmpty() || name.size() > 4096) return false;
  if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return false;
  QString body = name;
  if (body.endsWith(QLatin1Char('/'))) body.chop(1);
  if (body.isEmpty()) return false;
  for (const QString& part : body.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  }
  return true;
}

PackageCheck inspectPackage(const QString& zipPath, const QString& expectedVersion) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!za) return fail(broken());
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return fail(broken());
  if (count > kMaxPackageEntries) return fail(QStringLiteral("包内条目过多"));

  // The declared sizes first: a size bomb is refused before anything is inflated.
  qint64 declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) return fail(broken());
    if (st.valid & ZIP_STAT_SIZE) {
      if (st.size > static_cast<zip_uint64_t>(kMaxPackageTotalBytes)) return fail(QStringLiteral("包内容过大"));
      declared += static_cast<qint64>(st.size);
      if (declared > kMaxPackageTotalBytes) return fail(QStringLiteral("包内容过大"));
    }
  }

  const QString host = QString::fromLatin1(vorlenta::platform::current().hostExecutable);
  bool hostAtRoot = false;
  std::optional<QByteArray> rootVersion;
  qint64 total = 0;

  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) return fail(broken());
    const QString name = QString::fromUtf8(raw);
    if (!isSafeEntryName(name)) return fail(QStringLiteral("包内含不安全条目：%1").arg(name));
    const bool isDir = name.endsWith(QLatin1Char('/'));

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) != 0)
      return fail(broken());
    if (opsys == ZIP_OPSYS_UNIX) {
      const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
      const bool allowed = type == 0 || (isDir ? type == S_IFDIR : type == S_IFREG);
      if (!allowed) return fail(QStringLiteral("包内含不安全条目：%1").arg(name));
    }
    if (isDir) continue;

    const QString base = name.section(QLatin1Char('/'), -1);
    const bool atRoot = !name.contains(QLatin1Char('/'));
    const bool isVersion = atRoot && base == QLatin1String("version.txt");
    QByteArray text;
    if (!readEntry(za.get(), static_cast<zip_uint64_t>(i), isVersion ? kVersionTextMax : 0, isVersion ? &text : nullptr,
                   &total)) {
      return fail(total > kMaxPackageTotalBytes ? QStringLiteral("包内容过大") : broken());
    }
    if (atRoot && name == host) hostAtRoot = true;
    if (isVersion && atRoot) rootVersion = text;
  }

  if (!hostAtRoot) return fail(QStringLiteral("包内没有 %1（放错平台？）").arg(host));
  if (!rootVersion) return fail(QStringLiteral("包内缺少 version.txt ✗（该包不完整或格式不符）"));
  if (!hasFormatLine(*rootVersion)) return fail(QStringLiteral("包格式不符（缺少 pkg_format=1）"));

  static const QRegularExpression dotted(QStringLiteral("([0-9]+\\.[0-9]+(?:\\.[0-9]+)*)"));
  const QString expected = expectedVersion.trimmed();
  const auto m = dotted.match(QString::fromUtf8(*rootVersion));
  if (m.hasMatch() && !expected.isEmpty() && m.captured(1) != expected)
    return fail(QStringLiteral("包内版本不符：%1 != %2").arg(m.captured(1), expectedVersion));
  return {true, QString()};
}

std::optional<QString> sha256OfFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("open %1: %2").arg(path, f.errorString());
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    if (error) *error = QStringLiteral("sha256 unavailable");
    return std::nullopt;
  }
  std::vector<char> buf(1024 * 1024);
  for (;;) {
    const qint64 n = f.read(buf.data(), static_cast<qint64>(buf.size()));
    if (n < 0) {
      if (error) *error = QStringLiteral("read %1: %2").arg(path, f.errorString());
      return std::nullopt;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(len)).toHex());
}

}  // namespace vorlenta::update
