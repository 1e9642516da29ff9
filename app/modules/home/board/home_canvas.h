#pragma once
// HomeCanvas: the board of the home page, below the top bar. Every live card is a
// FreeCard on a 10 px grid inside a 16 px margin, moved and resized by the user and
// stored when a gesture ends. The canvas seeds the default board the first time it has
// a usable size, turns right clicks on empty space, on cards and on folder cards into
// the home menus or the host's folder menu, and carries out their choices: add, edit
// and delete cards, edit mode, icon sizes, new folders, restoring the default layout.
// Folder and desktop cards show the folder icon grid the canvas makes over the given
// shell services and saved icon positions; without the services their body is empty.
// Right-click positions and the requests of the state cells are screen coordinates.

#include "app/modules/home/board/card_content.h"
#include "app/modules/home/board/card_editor_dialog.h"
#include "app/modules/home/folder/folder_services.h"
#include "app/modules/home/logic/home_board_logic.h"
#include "app/modules/home/topbar/home_top_bar.h"

#include <QAbstractButton>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace app {
class SharedPreferences;
}
namespace app::shell {
class ShellMenu;
}
namespace app::widgets {
class AnchoredPopupStore;
class FreeCard;
class FreeCardCursor;
}  // namespace app::widgets

namespace app::home {

class FolderIconGrid;
class HomeCardShell;
class HomePositionStore;
class HomeState;

// The red round delete button of a card in edit mode.
class DeleteBadge : public QAbstractButton {
  Q_OBJECT
 public:
  // Over it the host shows the pointing hand (through `cursor`, if any).
  explicit DeleteBadge(QWidget* parent = nullptr, widgets::FreeCardCursor* cursor = nullptr);
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  widgets::FreeCardCursor* cursor_;
  bool hovered_ = false;
};

// The folder a folder or desktop card shows (desktop: the user's desktop folder).
QString homeCardFolderPath(const db::HomeCard& card);

struct HomeCanvasDeps {
  HomeState* state = nullptr;
  widgets::AnchoredPopupStore* popups = nullptr;
  SharedPreferences* prefs = nullptr;  // the seeded flag; null: not written
  // The shell's file services of the folder and desktop cards' icon grids (the
  // right-click gate is the page's); none: those cards show an empty body.
  std::optional<FolderShellServices> folderShell;
  // The grids' saved icon positions; null: none are saved.
  HomePositionStore* positions = nullptr;
  // The services of the bar over the canvas (its clock is the page's); none: the bar's
  // place stays empty.
  std::optional<TopBarServices> topBar;
  HomeCardActions actions;
  FolderPicker pickFolder = systemFolderPicker();
  // The host's cursor over the cards; null: left alone.
  widgets::FreeCardCursor* cursor = nullptr;
  // The host's menu of a folder card; null: none opens.
  shell::ShellMenu* shellMenu = nullptr;
};

class HomeCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit HomeCanvas(HomeCanvasDeps deps, QWidget* parent = nullptr);
  ~HomeCanvas() override;

  CanvasGrid grid() const { return canvasGridFor(width(), height()); }
  widgets::FreeCard* cardWidget(const QString& id) const;
  HomeCardShell* shell(const QString& id) const;
  DeleteBadge* badge(const QString& id) const;
  QStringList cardOrder() const;  // ids bottom to top
  const std::optional<QString>& movingCardId() const { return moving_; }
  bool emptyHintShown() const;
  // The icon grid a folder or desktop card shows now, or null.
  FolderIconGrid* folderGrid(const QString& cardId) const;

  // The menus' actions (also driven by tests).
  void openBlankMenu(QPointF screenPos);
  void openCardMenu(const QString& cardId, QPointF screenPos);
  void applyBlankChoice(const QString& value, QPointF screenPos);
  void applyCardChoice(const QString& cardId, const QString& value, QPointF screenPos);
  void applyFolderMenuAnswer(const QString& cardId, const std::optional<QString>& answer,
                             const QSet<QString>& before);
  void openSortMenu(const QString& cardId, QWidget* anchor);
  void applySort(const QString& cardId, const QString& field, bool descending);
  // Lists the card's folder again and drops the saved positions of entries that are
  // gone (not when the folder could not be listed).
  void refreshFolder(const QString& cardId);
  void deleteCard(const QString& cardId);
  void editCard(const QString& cardId);
  void persistGeometry(const QString& cardId, QPointF position, QSizeF size);
  QPointF toCanvasLocal(QPointF screenPos) const;
  // The board needs the extent of its cards and their margin: a smaller room scrolls it.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    QPointer<widgets::FreeCard> card;
    QPointer<HomeCardShell> shell;
    QPointer<DeleteBadge> badge;
    db::HomeCard row;
  };

  void syncCards();
  // Seeds the current database's board after this event, once per database, when the
  // canvas has a usable width.
  void scheduleSeed();
  void restack();
  void updateBadges();
  void applyEditing(bool on);
  Slot makeSlot(const db::HomeCard& row);
  QWidget* makeBody(const db::HomeCard& row);
  QWidget* makeFolderGrid(const db::HomeCard& row, QWidget* parent);
  void consumeAddRequest();
  void consumeBlankMenuRequest();
  void openFolderCardNativeMenu(const db::HomeCard& card);
  void selectRenameNewlyAdded(const QString& cardId, QSet<QString> before);
  QWidget* popupContext();

  HomeCanvasDeps deps_;
  QHash<QString, Slot> slots_;
  std::vector<QPointer<FolderIconGrid>> grids_;  // oldest first
  std::optional<QString> moving_;
  bool seedScheduled_ = false;
  QPixmap shadow_;
  qreal shadowDpr_ = 0;
};

}  // namespace app::home
