#include "app/core/shell/file_icons.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/channels/file_icons.h"

namespace app::shell {
namespace {

namespace wire = vorlenta::channels::file_icons;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

struct Caches {
  QHash<QString, IconBytes> icons;  // cache key → icon (none cached as well)
  QHash<QString, QString> names;
  QHash<QString, bool> hidden;
};

Caches& caches() {
  static Caches c;
  return c;
}

EncodableValue pathList(const QStringList& paths) {
  EncodableList list;
  list.reserve(size_t(paths.size()));
  for (const QString& p : paths) list.emplace_back(p.toStdString());
  return EncodableValue(std::move(list));
}

// The answer's element i, when the answer is a list that long.
const EncodableValue* elementAt(const EncodableValue& answer, qsizetype i) {
  const auto* list = answer.getIf<EncodableList>();
  return list && i < qsizetype(list->size()) ? &(*list)[size_t(i)] : nullptr;
}

// Non-empty paths not yet in `cached`, without duplicates, in order.
template <class Cached>
QStringList uncached(const QStringList& paths, Cached&& cached) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& p : paths) {
    if (p.isEmpty() || cached(p) || seen.contains(p)) continue;
    seen.insert(p);
    out << p;
  }
  return out;
}

IconBytes decodeIcon(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("malformed icon text");
  return *decoded;
}

QHash<QString, IconBytes> iconResult(const QStringList& paths, double displayPx) {
  QHash<QString, IconBytes> out;
  for (const QString& p : paths) out.insert(p, caches().icons.value(FileIcons::cacheKey(p, displayPx)));
  return out;
}

QHash<QString, QString> nameResult(const QStringList& paths) {
  QHash<QString, QString> out;
  for (const QString& p : paths) {
    const auto it = caches().names.constFind(p);
    out.insert(p, it != caches().names.constEnd() ? *it : FileIcons::baseName(p));
  }
  return out;
}

bool dotRule(const QString& path) { return FileIcons::baseName(path).startsWith('.'); }

}  // namespace

FileIcons::FileIcons(engine::BinaryMessenger& messenger) : HostClient(messenger, wire::kChannel) {}

QString FileIcons::cacheKey(const QString& path, double displayPx) {
  return path + '|' + QString::number(std::llround(displayPx));
}

QString FileIcons::baseName(const QString& path) {
  QString p = path;
  while (p.size() > 1 && (p.endsWith('/') || p.endsWith('\\'))) p.chop(1);
  const qsizetype cut = std::max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return cut < 0 ? p : p.mid(cut + 1);
}

QFuture<IconBytes> FileIcons::icon(const QString& path, double displayPx) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(IconBytes());
  const QString key = cacheKey(path, displayPx);
  if (const auto it = caches().icons.constFind(key); it != caches().icons.constEnd())
    return QtFuture::makeReadyFuture(*it);
  EncodableMap args{{wire::kArgPath, path.toStdString()}, {wire::kArgDisplayPx, displayPx}};
  return callHost(current(), wire::kGetIcon, std::move(args))
      .then([key](const EncodableValue& answer) {
        const auto* text = answer.getIf<std::string>();
        IconBytes icon = text ? decodeIcon(*text) : std::nullopt;
        caches().icons.insert(key, icon);
        return icon;
      })
      .onFailed([key] {
        caches().icons.insert(key, std::nullopt);
        return IconBytes();
      });
}

QFuture<QHash<QString, IconBytes>> FileIcons::icons(const QStringList& paths, double displayPx) {
  const QStringList batch =
      uncached(paths, [displayPx](const QString& p) { return caches().icons.contains(cacheKey(p, displayPx)); });
  if (batch.isEmpty()) return QtFuture::makeReadyFuture(iconResult(paths, displayPx));
  EncodableMap args{{wire::kArgPaths, pathList(batch)}, {wire::kArgDisplayPx, displayPx}};
  return callHost(current(), wire::kGetIcons, std::move(args))
      .then([paths, batch, displayPx](const EncodableValue& answer) {
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const EncodableValue* element = elementAt(answer, i);
          const auto* text = element ? element->getIf<std::string>() : nullptr;
          caches().icons.insert(cacheKey(batch[i], displayPx), text ? decodeIcon(*text) : std::nullopt);
        }
        return iconResult(paths, displayPx);
      })
      .onFailed([paths, batch, displayPx] {
        for (const QString& p : batch) caches().icons.insert(cacheKey(p, displayPx), std::nullopt);
        return iconResult(paths, displayPx);
      });
}

QFuture<QHash<QString, QString>> FileIcons::displayNames(const QStringList& paths) {
  const QStringList batch = uncached(paths, [](const QString& p) { return caches().names.contains(p); });
  if (batch.isEmpty()) return QtFuture::makeReadyFuture(nameResult(paths));
  return callHost(current(), wire::kGetDisplayNames, EncodableMap{{wire::kArgPaths, pathList(batch)}})
      .then([paths, batch](const EncodableValue& answer) {
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const EncodableValue* element = elementAt(answer, i);
          const auto* text = element ? element->getIf<std::string>() : nullptr;
          caches().names.insert(batch[i], text && !text->empty() ? QString::fromStdString(*text) : baseName(batch[i]));
        }
        return nameResult(paths);
      })
      .onFailed([paths, batch] {
        for (const QString& p : batch) caches().names.insert(p, baseName(p));
        return nameResult(paths);
      });
}

QFuture<QSet<QString>> FileIcons::hiddenPaths(const QStringList& paths) {
  const QStringList batch = uncached(paths, [](const QString& p) { return caches().hidden.contains(p); });
  auto result = [paths] {
    QSet<QString> out;
    for (const QString& p : paths)
      if (caches().hidden.value(p, false)) out.insert(p);
    return out;
  };
  if (batch.isEmpty()) return QtFuture::makeReadyFuture(result());
  return callHost(current(), wire::kGetHidden, EncodableMap{{wire::kArgPaths, pathList(batch)}})
      .then([batch, result](const EncodableValue& answer) {
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const EncodableValue* element = elementAt(answer, i);
          const bool* flag = element ? element->getIf<bool>() : nullptr;
          caches().hidden.insert(batch[i], flag ? *flag : dotRule(batch[i]));
        }
        return result();
      })
      .onFailed([batch, result] {
        for (const QString& p : batch) caches().hidden.insert(p, dotRule(p));
        return result();
      });
}

void FileIcons::rememberDisplayName(const QString& path, const QString& name) {
  if (!path.isEmpty() && !name.isEmpty()) caches().names.insert(path, name);
}

QFuture<IconBytes> FileIcons::iconForKey(const QString& key) {
  const qsizetype bar = key.lastIndexOf('|');
  if (bar < 0) return icon(key, 0);
  bool ok = false;
  const double px = key.mid(bar + 1).toDouble(&ok);
  return icon(key.left(bar), ok && std::isfinite(px) ? px : 0);
}

}  // namespace app::shell
