/*
 * Holds the home page's shared values and tells listeners when they change. bindDao ties the card
 * list to a watch whose results arrive through setCards, while the remaining setters store a value
 * and emit its signal. Right clicks go to a gate together with the clock's time.
 */
#include "app/modules/home/state/home_state.h"

#include "app/modules/home/logic/home_log.h"
#include "common/clock.h"

namespace app::home {

HomeState::HomeState(const vorlenta::Clock* clock, QObject* parent)
    : QObject(parent), clock_(clock ? clock : &vorlenta::Clock::system()) {}

HomeState::~HomeState() = default;

void HomeState::bindDao(std::shared_ptr<HomeDao> dao) {
  // The old watch ends before its DAO is replaced and the cards are cleared, so its rows cannot
  // refill the list.
  cardsWatch_.cancel();
  dao_ = std::move(dao);
  cards_.clear();
  cardsLoaded_ = false;
  if (dao_) {
    cardsWatch_ = dao_->watchCards(
        this, [this](const std::vector<db::HomeCard>& cards) { setCards(cards); },
        [](const db::DbError& e) { homeConsoleLog(QStringLiteral("[HomeCanvas] 卡片读取失败: ") + e.message()); });
  }
  emit daoChanged();
  emit cardsChanged();
}

std::optional<db::HomeCard> HomeState::card(const QString& id) const {
  for (const auto& c : cards_)
    if (c.id == id) return c;
  return std::nullopt;
}

void HomeState::setCards(std::vector<db::HomeCard> cards) {
  cards_ = std::move(cards);
  cardsLoaded_ = true;
  emit cardsChanged();
}

void HomeState::setEditing(bool on) {
  if (editing_ == on) return;
  editing_ = on;
  emit editingChanged(on);
}

void HomeState::setTopCardId(const std::optional<QString>& id) {
  if (topCard_ == id) return;
  topCard_ = id;
  emit topCardChanged();
}

// Unlike setEditing, this does not compare with the old value: asking twice at one point signals
// twice, and clearing the request is silent.
void HomeState::setBlankMenuRequest(const std::optional<QPointF>& globalPos) {
  blankMenu_ = globalPos;
  if (globalPos) emit blankMenuRequested();
}

void HomeState::setAddRequest(const std::optional<HomeAddRequest>& request) {
  addRequest_ = request;
  if (request) emit addRequested();
}

void HomeState::consumeRightClick(QPointF globalPos) { gate_.consume(globalPos, clock_->nowMs()); }

bool HomeState::takeIfSameRightClick(QPointF globalPos) { return gate_.takeIfSameClick(globalPos, clock_->nowMs()); }

}  // namespace app::home
