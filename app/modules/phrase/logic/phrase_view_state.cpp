/*
 * Holds what the phrase views share and turns every change into one changed() signal. A setter
 * overwrites its field and emits; views answer by calling the derived getters, which work on the
 * current fields and keep no cached list. Sorting is remembered per selected category, so the sort
 * getters look up the preference map with selectedCategory_ at each call.
 */
#include "app/modules/phrase/logic/phrase_view_state.h"

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/phrase/logic/phrase_ids.h"

namespace app::phrase {

// Starts on the recent view with the kGroupAll tab. categories_ stays unset until the first
// setCategories(), which the filter input reads as still loading.
PhraseViewState::PhraseViewState(SharedPreferences* prefs, QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      selectedCategory_(QString::fromLatin1(kVirtualRecent)),
      selectedGroup_(QString::fromLatin1(kGroupAll)) {}

// Like the other setters, this emits even when the new value equals the old one, so a slot on
// changed() that calls a setter unconditionally would recurse.
void PhraseViewState::setCategories(std::vector<db::PhraseCategory> categories) {
  categories_ = std::move(categories);
  emit changed();
}

void PhraseViewState::setGroups(std::vector<db::PhraseGroup> groups) {
  groups_ = std::move(groups);
  emit changed();
}

void PhraseViewState::setPhrases(std::vector<db::Phrase> phrases) {
  phrases_ = std::move(phrases);
  emit changed();
}

// Also switches the sort in force, as preferences are keyed by category. selectedGroup_ is left
// alone; a caller that wants another tab must set it too.
void PhraseViewState::setSelectedCategory(const std::optional<QString>& id) {
  selectedCategory_ = id;
  emit changed();
}

void PhraseViewState::setSelectedGroup(const std::optional<QString>& id) {
  selectedGroup_ = id;
  emit changed();
}

void PhraseViewState::setSearchQuery(const QString& text) {
  searchQuery_ = text;
  emit changed();
}

PhraseSortBy PhraseViewState::sortBy() const { return phraseSortPrefsFor(sortPrefs_, selectedCategory_).by; }
PhraseSortOrder PhraseViewState::sortOrder() const { return phraseSortPrefsFor(sortPrefs_, selectedCategory_).order; }

void PhraseViewState::setCurrentPrefs(const PhraseSortPrefs& prefs) {
  // The map must be updated before it is serialized, because the whole map is written, not just
  // this entry.
  setPhraseSortPrefs(sortPrefs_, phraseSortPrefsKey(selectedCategory_), prefs);
  if (prefs_) prefs_->setString(QString::fromLatin1(kSortPrefsKey), serializePhraseSortPrefs(sortPrefs_));
  emit changed();
}

void PhraseViewState::setPhraseSortBy(PhraseSortBy by) {
  // Starts from the pair in force so that the other half survives: useCount/desc with by =
  // createdAt becomes createdAt/desc.
  PhraseSortPrefs p = phraseSortPrefsFor(sortPrefs_, selectedCategory_);
  p.by = by;
  setCurrentPrefs(p);
}

void PhraseViewState::setPhraseSortOrder(PhraseSortOrder order) {
  PhraseSortPrefs p = phraseSortPrefsFor(sortPrefs_, selectedCategory_);
  p.order = order;
  setCurrentPrefs(p);
}

void PhraseViewState::loadSortPrefs() {
  if (!prefs_) return;
  const std::optional<QString> text = prefs_->getString(QString::fromLatin1(kSortPrefsKey));
  if (!text) return;
  if (std::optional<PhraseSortPrefsMap> map = parsePhraseSortPrefs(*text)) {
    // Replaces the whole map rather than merging, so sort choices made before loading are lost
    // when stored ones are taken.
    sortPrefs_ = std::move(*map);
    emit changed();
  }
}

std::vector<db::Phrase> PhraseViewState::filteredPhrases() const {
  PhraseFilterInput in;
  in.categories = categories_;
  in.groups = groups_;
  in.phrases = phrases_;
  in.selectedCategory = selectedCategory_;
  in.selectedGroup = selectedGroup_;
  in.searchQuery = searchQuery_;
  in.sortBy = sortBy();
  in.order = sortOrder();
  // The phrase:: prefix is needed: inside the class the plain name finds the member function and
  // hides the free one.
  return phrase::filteredPhrases(in);
}

std::vector<db::Phrase> PhraseViewState::searchResults() const {
  // The selected category affects only the sort here; it does not narrow the results.
  return phraseSearchResults(phrases_, searchQuery_, sortBy(), sortOrder());
}

bool PhraseViewState::canDragSort() const { return phrase::canDragSort(selectedCategory_, searchQuery_); }

std::vector<db::PhraseGroup> PhraseViewState::currentCategoryGroups() const {
  return phrase::currentCategoryGroups(groups_, selectedCategory_);
}

QHash<QString, int> PhraseViewState::groupCounts() const { return phraseGroupCounts(phrases_); }
QHash<QString, int> PhraseViewState::categoryCounts() const { return phraseCounts(phrases_, groups_); }

std::vector<PhraseGroupTab> PhraseViewState::recentGroupTabs() const {
  return recentGroups(categories_.value_or(std::vector<db::PhraseCategory>()), groups_, phrases_);
}

}  // namespace app::phrase
