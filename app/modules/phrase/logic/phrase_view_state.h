#pragma once
// PhraseViewState: the shared state of the phrase views (the selection, the group tab,
// the search text, the sort preferences and the watched lists) and the lists derived
// from it. Setters emit changed(); the derived lists are computed on request from the
// pure functions of phrase_view.h. The sort preferences are stored under
// "phrase_sort_prefs" when a setter changes them (the write is not awaited, a failure
// is ignored) and read back by loadSortPrefs().

#include "app/modules/phrase/logic/phrase_view.h"

#include <QObject>

#include <optional>
#include <vector>

namespace app {
class SharedPreferences;
}

namespace app::phrase {

class PhraseViewState : public QObject {
  Q_OBJECT

 public:
  // prefs may be null (nothing is stored); it must outlive this object.
  explicit PhraseViewState(SharedPreferences* prefs = nullptr, QObject* parent = nullptr);

  // --- watched lists (fed by the DAO's streams) ------------------------------------
  void setCategories(std::vector<db::PhraseCategory> categories);
  void setGroups(std::vector<db::PhraseGroup> groups);
  void setPhrases(std::vector<db::Phrase> phrases);

  // --- choices ----------------------------------------------------------------------
  const std::optional<QString>& selectedCategory() const { return selectedCategory_; }
  const std::optional<QString>& selectedGroup() const { return selectedGroup_; }
  const QString& searchQuery() const { return searchQuery_; }
  void setSelectedCategory(const std::optional<QString>& id);
  void setSelectedGroup(const std::optional<QString>& id);
  void setSearchQuery(const QString& text);

  const PhraseSortPrefsMap& sortPrefs() const { return sortPrefs_; }
  PhraseSortBy sortBy() const;
  PhraseSortOrder sortOrder() const;
  void setPhraseSortBy(PhraseSortBy by);
  void setPhraseSortOrder(PhraseSortOrder order);
  // Takes the stored preferences when at least one entry is good; else keeps the state.
  void loadSortPrefs();

  // --- derived ----------------------------------------------------------------------
  std::vector<db::Phrase> filteredPhrases() const;
  std::vector<db::Phrase> searchResults() const;
  bool canDragSort() const;
  std::vector<db::PhraseGroup> currentCategoryGroups() const;
  QHash<QString, int> groupCounts() const;
  QHash<QString, int> categoryCounts() const;
  int recentPhrasesCount() const { return int(phrases_.size()); }
  std::vector<PhraseGroupTab> recentGroupTabs() const;

 signals:
  void changed();

 private:
  void setCurrentPrefs(const PhraseSortPrefs& prefs);

  SharedPreferences* prefs_;
  std::optional<std::vector<db::PhraseCategory>> categories_;
  std::vector<db::PhraseGroup> groups_;
  std::vector<db::Phrase> phrases_;
  std::optional<QString> selectedCategory_;
  std::optional<QString> selectedGroup_;
  QString searchQuery_;
  PhraseSortPrefsMap sortPrefs_;
};

}  // namespace app::phrase
