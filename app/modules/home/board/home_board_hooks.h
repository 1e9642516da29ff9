#pragma once
// What the home board takes from the areas built beside it: the icon grid of folder and
// desktop cards, the top bar over the canvas, and the folder listing those grids show.
// A hook left empty gives the board's neutral behaviour: folder and desktop cards show
// an empty body, the top bar's place stays empty, a refresh prunes nothing.

#include "app/core/database/tables.h"

#include <QFuture>
#include <QSet>
#include <QString>

#include <functional>

class QWidget;

namespace app::home {

class HomeState;

struct HomeBoardHooks {
  // The body of a folder or desktop card (the folder icon grid), made with `parent`.
  std::function<QWidget*(const db::HomeCard& card, QWidget* parent)> folderGrid;
  // Brings the shown grid of a folder or desktop card to the card's sort and icon size
  // in place (its listing, scroll and selection stay); false when the card shows none.
  std::function<bool(const db::HomeCard& card)> updateFolderGrid;
  // The bar above the canvas, made with `parent`.
  std::function<QWidget*(HomeState& state, QWidget* parent)> topBar;
  // The folder a folder or desktop card shows (desktop: the user's desktop folder);
  // empty: none.
  std::function<QString(const db::HomeCard& card)> folderPath;
  // Lists the card's folder again and answers the paths of its entries.
  std::function<QFuture<QSet<QString>>(const QString& cardId)> refreshListing;
  // The paths of the card's folder listing as currently held (empty while none).
  std::function<QSet<QString>(const QString& cardId)> listingPaths;
};

}  // namespace app::home
