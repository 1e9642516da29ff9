#pragma once
// What a link's address opens. An address without a scheme becomes a web address
// ("https://" in front), a mail address when it holds "@", or a web search when it is a
// bare number. Only http, https and mailto are ever opened: anything else
// ("javascript:", "file:", a "host:port" read as a scheme) answers none.

#include <QString>
#include <QUrl>
#include <optional>

namespace app::editor {

// The web search the editor uses for a bare number; its query parameter is "q".
inline constexpr char kWebSearchAddress[] = "https://www.bing.com/search";

std::optional<QUrl> linkOpenTarget(const QString& address, const QString& webSearch = QString::fromLatin1(kWebSearchAddress));

// A host that reads wholly as one signed 64-bit integer (decimal, or 0x hexadecimal).
bool isSingleIntegerHost(const QString& host);

// encodeURIComponent: UTF-8, letters, digits and - _ . ! ~ * ' ( ) kept.
QString encodeUriComponent(const QString& text);

}  // namespace app::editor
