#pragma once
// The cases a purge of an owner with pictures (a task, a document) meets, the same for
// every store: the purge lets go of what the owner's stored content names (in its text
// or its attachment list) and of what a save of this device released; a picture whose
// name only a text pulled from another device took loses this device's row and file,
// and its server copy stays for the device that let it go. Each store's test writes the
// owner's content its own way from a case and purges it in a real database.

#include <QLatin1String>
#include <QString>
#include <optional>

namespace testutil {

struct PurgeReleaseCase {
  const char* name;
  const char* contentRef;   // the picture the stored text shows: "S" by its server reference, "L" by its local one
  const char* attachments;  // the stored attachment list, "L" and "S" standing for the two references
  bool released;            // a save of this device let it go (released_at)
  bool serverDelete;        // the purge deletes the server copy

  // The reference the stored text shows, if any, spelled `local` or `server`.
  std::optional<QString> shownRef(const QString& local, const QString& server) const {
    if (!contentRef) return std::nullopt;
    return QLatin1String(contentRef) == QLatin1String("S") ? server : local;
  }
  // The stored attachment list with the two references spelled out.
  QString attachmentList(const QString& local, const QString& server) const {
    QString out = QString::fromUtf8(attachments);
    return out.replace(QStringLiteral("\"L\""), QStringLiteral("\"%1\"").arg(local))
        .replace(QStringLiteral("\"S\""), QStringLiteral("\"%1\"").arg(server));
  }
};

inline const PurgeReleaseCase kPurgeReleaseCases[] = {
    {"the stored text shows it (server reference)", "S", "[]", false, true},
    {"the stored text shows it (local reference)", "L", "[]", false, true},
    {"an attachment of the stored list", nullptr, R"([{"localRef":"L","serverRef":"S"}])", false, true},
    {"a save of this device released it", nullptr, "[]", true, true},
    {"a pulled text took its name", nullptr, "[]", false, false},
};

}  // namespace testutil
