#pragma once
// An image store held in memory, for editor tests: every saved picture is kept under a
// new reference "<prefix><n>", n counting the saves asked for from 1.
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/richdoc/delta_image.h"

namespace testutil {

class MemoryImageStore : public app::richdoc::DeltaImageStore {
 public:
  explicit MemoryImageStore(QString refPrefix = QStringLiteral("img-")) : refPrefix_(std::move(refPrefix)) {}

  QHash<QString, QString> stored;             // reference -> data URI
  QList<std::pair<qsizetype, qint64>> saves;  // every save asked for: data URI length, byte limit
  bool failSaves = false;                     // while set, saves fail and keep nothing
  std::optional<QString> keptInstead;         // kept in place of each saved picture, as a shrinking store does

  QFuture<std::optional<QString>> readAsDataUri(const QString& ref) override {
    return QtFuture::makeReadyFuture(stored.contains(ref) ? std::optional<QString>(stored.value(ref)) : std::nullopt);
  }

  QFuture<QString> saveBase64(const QString& uri, qint64 maxBytes) override {
    saves.append({uri.size(), maxBytes});
    if (failSaves) {
      return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("save failed")));
    }
    const QString ref = refPrefix_ + QString::number(saves.size());
    stored.insert(ref, keptInstead.value_or(uri));
    return QtFuture::makeReadyFuture(ref);
  }

 private:
  QString refPrefix_;
};

}  // namespace testutil
