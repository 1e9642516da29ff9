#pragma once
// What a folder card needs from the rest of the program: the shell's file services
// (hidden flags, display names and icons with their caches, the context menu, renaming,
// opening) and the store of the card's saved icon positions. The start-up fills these
// in from its shell clients and the home store; tests give fakes. A service left empty
// does nothing: no hidden entries, the names of the scan, no icons, no menu, no renaming,
// nothing opened.

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/core/shell/file_icons.h"
#include "app/modules/home/folder/icon_layout.h"

namespace app::shell {
struct ShellClients;
}

namespace app::home {

struct FolderShellServices {
  std::function<QFuture<QSet<QString>>(const QStringList& paths)> hiddenPaths;
  std::function<QFuture<QHash<QString, QString>>(const QStringList& paths)> displayNames;
  std::function<QFuture<QHash<QString, app::shell::IconBytes>>(const QStringList& paths, double px)> icons;
  std::function<void(const QString& path, const QString& name)> rememberDisplayName;
  // The paths a listing shows now (an empty list when it ends): the caches forget a
  // path no listing shows any more.
  std::function<void(const void* listing, const QStringList& paths)> listed;
  // The shell menu of one entry: the chosen entry's text, or none.
  std::function<QFuture<std::optional<QString>>(const QString& path)> showMenu;
  // The new full path, or none.
  std::function<QFuture<std::optional<QString>>(const QString& path, const QString& newName)> rename;
  std::function<QFuture<bool>(const QString& path)> open;
  // A secondary press on an icon took this click (the card's own menu then stays shut).
  std::function<void(QPointF globalPos)> rightClickTaken;
  // One console line. Empty: qInfo.
  std::function<void(const QString& line)> log;
  // The quiet time after the last change in a watched folder before it is read again.
  int watchDebounceMs = 500;

  // Over the main engine's shell clients (which must outlive every user of the
  // services), qInfo for the console.
  static FolderShellServices fromShellClients(app::shell::ShellClients& clients);
  void print(const QString& line) const;
};

// The saved icon positions of the folder cards, by card id and item key (the full
// path). The home store implements it over its item rows; every operation reports a
// database failure as a failed future.
class FolderPositionStore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The card's saved positions, read once.
  virtual QFuture<SavedPositions> itemPositions(const QString& cardId) = 0;
  // Upserts the given keys (x, y and the time only); an empty map writes nothing.
  virtual QFuture<void> saveItemPositions(const QString& cardId, const SavedPositions& positions) = 0;
  virtual QFuture<void> deleteItemPosition(const QString& cardId, const QString& itemKey) = 0;
  // Deletes the rows whose key is not in `keep`; the number deleted.
  virtual QFuture<int> pruneItemPositions(const QString& cardId, const QSet<QString>& keep) = 0;

 signals:
  // Emitted after every change of a card's rows (the grid reads them again).
  void itemPositionsChanged(const QString& cardId);
};

}  // namespace app::home
