/*
 * Turns the text of a link into the URL to open, or none. linkOpenTarget trims the text, takes it
 * as it stands when it has a scheme, and otherwise tries a number search, then mail, then https.
 * Whichever branch built the URL, it must pass the same scheme check at the end.
 */
#include "app/core/editor/media/link_target.h"

#include <QRegularExpression>

namespace app::editor {

namespace {

bool isAllowedScheme(const QString& scheme) {
  const QString s = scheme.toLower();
  return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto");
}

std::optional<QUrl> parse(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

// The host part of a schemeless address as written (QUrl turns "12345" into an IPv4
// address).
QString rawHostOf(const QString& text) {
  QString authority = text;
  const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
  if (end >= 0) authority.truncate(end);
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) authority = authority.mid(at + 1);
  if (!authority.startsWith(QLatin1Char('['))) {
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    if (colon >= 0) authority.truncate(colon);
  }
  return authority;
}

}  // namespace

bool isSingleIntegerHost(const QString& host) {
  if (host.isEmpty()) return false;
  bool ok = false;
  QStringView v(host);
  bool negative = false;
  if (v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-'))) {
    negative = v.front() == QLatin1Char('-');
    v = v.mid(1);
  }
  if (v.isEmpty()) return false;
  if (v.startsWith(QLatin1String("0x")) || v.startsWith(QLatin1String("0X"))) {
    const QStringView digits = v.mid(2);
    if (digits.isEmpty()) return false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok) return false;
    // The negative side reaches one further, to 2^63, as in a signed 64-bit integer.
    return negative ? value <= 9223372036854775808ULL : value <= 9223372036854775807ULL;
  }
  for (QChar c : v) {
    // isDigit also accepts digits of other scripts, so the code point is limited to ASCII.
    if (!c.isDigit() || c.unicode() > 0x7F) return false;
  }
  (void)v.toLongLong(&ok, 10);
  if (ok) return true;
  // "-9223372036854775808" is in range though its digits alone are not.
  return negative && v == QLatin1String("9223372036854775808");
}

QString encodeUriComponent(const QString& text) {
  // Letters, digits and - . _ ~ are kept by Qt anyway; the list adds ! * ' ( ). A space becomes
  // %20.
  static const QByteArray kKeep = QByteArrayLiteral("-_.!~*'()");
  return QString::fromLatin1(text.toUtf8().toPercentEncoding(kKeep));
}

std::optional<QUrl> linkOpenTarget(const QString& address, const QString& webSearch) {
  const QString text = address.trimmed();
  if (text.isEmpty()) return std::nullopt;
  std::optional<QUrl> url;
  // "localhost:8080" parses with the scheme "localhost", so it stays in this branch and fails the
  // final check.
  if (auto direct = parse(text); direct && !direct->scheme().isEmpty()) {
    url = direct;
  } else if (auto web = parse(QStringLiteral("https://") + text); web && isSingleIntegerHost(rawHostOf(text))) {
    // The query is appended as plain text, so webSearch must not carry one of its own.
    url = QUrl(webSearch + QStringLiteral("?q=") + encodeUriComponent(text), QUrl::TolerantMode);
  } else {
    url = parse((text.contains(QLatin1Char('@')) ? QStringLiteral("mailto:") : QStringLiteral("https://")) + text);
  }
  if (!url || !url->isValid() || !isAllowedScheme(url->scheme())) return std::nullopt;
  return url;
}

}  // namespace app::editor
