#pragma once
// The entries of the schedule, document, phrase and tools cards: short lists taken
// from the other modules' data (HomeModuleLists), filtered by the card's category and
// group, sorted by the card's key and cut at its limit. Desktop and folder cards have
// no entries (their folder grid shows the folder).

#include "app/core/database/tables.h"
#include "app/modules/home/data/home_types.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace app::home {

struct HomeEntry {
  QString id;  // task, document or phrase id; a tool's target
  QString title;
  std::optional<QString> subtitle;
  std::optional<QString> icon;
  int64_t priority = 0;
  bool operator==(const HomeEntry&) const = default;
};

// The lists the entries are built from; a list not loaded yet is empty.
struct HomeModuleLists {
  std::vector<db::Task> tasks;
  std::vector<db::Reminder> reminders;
  std::vector<db::Category> taskCategories;
  std::vector<db::TaskGroup> taskGroups;
  std::vector<db::Document> documents;
  std::vector<db::DocCategory> docCategories;
  std::vector<db::DocGroup> docGroups;
  std::vector<db::Phrase> phrases;
  std::vector<db::PhraseCategory> phraseCategories;
  std::vector<db::PhraseGroup> phraseGroups;
  // The rules of the pages the lists come from, given with the lists: a task's time
  // prefix as the reminders' recent view writes it (none: no prefix), and the phrases'
  // sort by a card's sort key (none: the rows keep their order).
  std::function<QString(const db::Task& task, int64_t fireAt)> taskTimePrefix;
  std::function<void(std::vector<db::Phrase>& rows, const QString& sortBy, bool desc)> sortPhrases;
};

struct HomeTool {
  QString name;
  QString emoji;
  QString target;
};
// The twelve fixed tools in their order.
const std::vector<HomeTool>& homeTools();

std::vector<HomeEntry> buildHomeEntries(const HomeModuleLists& lists, const db::HomeCard& card, HomeSource source);

}  // namespace app::home
