#pragma once
// HomeState: the shared state of the home page for the main engine's whole life: the
// access object over the current database with the card list it watches, the lists of
// the other modules the cards show, and the page's state cells through which the
// canvas, the top bar, the card contents and the icon grids talk to each other. None
// of it is stored; every cell starts at its initial value at each start of the app.

#include "app/core/database/tables.h"
#include "app/modules/home/data/home_dao.h"
#include "app/modules/home/data/home_types.h"
#include "app/modules/home/logic/home_entries.h"

#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>
#include <vector>

namespace vorlenta {
class Clock;
}

namespace app::home {

class HomeState : public QObject {
  Q_OBJECT

 public:
  explicit HomeState(const vorlenta::Clock* clock = nullptr, QObject* parent = nullptr);
  ~HomeState() override;

  // Follows the access object over the current database (null: none); watches its
  // cards. Call again after a database switch.
  void bindDao(std::shared_ptr<HomeDao> dao);
  const std::shared_ptr<HomeDao>& dao() const { return dao_; }
  const vorlenta::Clock& clock() const { return *clock_; }

  // --- the board's cards (homeCardsProvider) ---------------------------------------
  const std::vector<db::HomeCard>& cards() const { return cards_; }
  // The card query has delivered a value.
  bool cardsLoaded() const { return cardsLoaded_; }
  std::optional<db::HomeCard> card(const QString& id) const;
  void setCards(std::vector<db::HomeCard> cards);

  // --- the other modules' lists -------------------------------------------------------
  const HomeModuleLists& lists() const { return lists_; }
  HomeModuleLists& mutableLists() { return lists_; }
  // Announces a change of the lists (after the caller changed them).
  void listsUpdated() { emit listsChanged(); }
  // The copied-phrase mark moved (set, moved or cleared).
  void copiedPhraseUpdated() { emit copiedPhraseChanged(); }

  // --- state cells ------------------------------------------------------------------
  // Positions here are screen coordinates (QMouseEvent::globalPosition()); the add
  // request's position is in card coordinates of the canvas.
  bool editing() const { return editing_; }
  void setEditing(bool on);
  const std::optional<QString>& topCardId() const { return topCard_; }
  void setTopCardId(const std::optional<QString>& id);
  const std::optional<QPointF>& blankMenuRequest() const { return blankMenu_; }
  void setBlankMenuRequest(const std::optional<QPointF>& globalPos);
  const std::optional<HomeAddRequest>& addRequest() const { return addRequest_; }
  void setAddRequest(const std::optional<HomeAddRequest>& request);
  // The right-click gate (time from the clock).
  void consumeRightClick(QPointF globalPos);
  bool takeIfSameRightClick(QPointF globalPos);

 signals:
  void daoChanged();
  void cardsChanged();
  void listsChanged();
  void copiedPhraseChanged();
  void editingChanged(bool on);
  void topCardChanged();
  void blankMenuRequested();
  void addRequested();

 private:
  const vorlenta::Clock* clock_;
  std::shared_ptr<HomeDao> dao_;
  db::WatchHandle cardsWatch_;
  std::vector<db::HomeCard> cards_;
  bool cardsLoaded_ = false;
  HomeModuleLists lists_;
  bool editing_ = false;
  std::optional<QString> topCard_;
  std::optional<QPointF> blankMenu_;
  std::optional<HomeAddRequest> addRequest_;
  HomeRightClickGate gate_;
};

}  // namespace app::home
