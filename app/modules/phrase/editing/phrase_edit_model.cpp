/*
 * Applies dialog events to a plain PhraseEditState value and turns that value into a write plan,
 * without touching the database or a widget. PhraseEditState::initial fills the state, then
 * choices, captures and editor reports change it and mark the touched part in `edited`. Those
 * marks are the shared contract: followStoredPhrase overwrites only unmarked parts, and planSave
 * puts only marked parts into an update. A new mutator that skips its mark would see its value
 * replaced by the next stored one and left out of the save. The lookups at the end serve the
 * chips, menus and the other phrase dialogs.
 */
#include "app/modules/phrase/editing/phrase_edit_model.h"

#include "app/core/foundation/text_cut.h"
#include "app/modules/phrase/editing/phrase_edit_texts.h"
#include "app/modules/phrase/logic/phrase_ids.h"
#include "app/modules/phrase/logic/phrase_view.h"

#include <algorithm>

namespace app::phrase::editing {

namespace {

const QString kSysDefault = QString::fromLatin1(kSysDefaultCategory);

// None and the empty string both count as no value.
bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

}  // namespace

// Trimming comes first, so leading blanks don't use up the 12 characters.
QString shortPreview(const QString& content) { return cutText(content.trimmed(), 12); }

QString conflictMessage(const QString& canonical, const db::Phrase& holder) {
  return QStringLiteral("「") + shortcutDisplayLabel(canonical) + QStringLiteral("」已被「") +
         shortPreview(holder.content) + QStringLiteral("」占用。\n替换后，原常用语将失去该快捷键。");
}

PhraseEditState PhraseEditState::initial(const std::optional<db::Phrase>& phrase,
                                         const std::optional<QString>& defaultGroupId,
                                         const std::optional<QString>& selectedCategory) {
  PhraseEditState s;
  if (phrase) {
    s.editedId = phrase->id;
    s.groupId = phrase->groupId;
    s.categoryId = phrase->categoryId;
    s.priority = phrase->priority;
    s.icon = phrase->icon;
    s.shortcut = phrase->shortcut;
    s.content = phrase->content;
    s.imagePos = phrase->imagePos;
    s.imageFile = phrase->imageFile;
  } else if (selectedCategory && !isVirtualPhraseEntry(selectedCategory)) {
    s.categoryId = selectedCategory;
  }
  if (!s.groupId) s.groupId = defaultGroupId;
  // An empty stored shortcut becomes none, so the rest of the state sees one form of "no
  // shortcut".
  if (s.shortcut && s.shortcut->isEmpty()) s.shortcut.reset();
  return s;
}

QString effectiveCategory(const PhraseEditState& state, const std::vector<db::PhraseGroup>& groups) {
  if (state.categoryId) return *state.categoryId;
  if (!state.groupId) return kSysDefault;
  const db::PhraseGroup* g = findGroup(groups, state.groupId);
  return g ? g->categoryId : kSysDefault;
}

// The group has to go: planSave ignores the explicit category while a group is set, so a group
// left here would discard the choice.
void chooseCategory(PhraseEditState& state, const QString& categoryId) {
  state.categoryId = categoryId;
  state.groupId.reset();
  state.edited.place = true;
}

// The explicit category stays in the state. After chooseCategory "c1" and chooseGroup "g1",
// effectiveCategory still answers "c1", while planSave stores g1 and no category.
void chooseGroup(PhraseEditState& state, const std::optional<QString>& groupId) {
  state.groupId = groupId;
  state.edited.place = true;
}

void choosePriority(PhraseEditState& state, int64_t priority) {
  state.priority = priority;
  state.edited.priority = true;
}

void chooseIcon(PhraseEditState& state, const std::optional<QString>& icon) {
  state.icon = icon;
  state.edited.icon = true;
}

void clearShortcut(PhraseEditState& state) {
  state.shortcut.reset();
  state.edited.shortcut = true;
}

void applyContentChange(PhraseEditState& state, const PhraseDocResult& result) {
  // Compared before the fields are overwritten below. A report equal to what is held leaves the
  // mark alone, so the content keeps following the stored phrase.
  if (result.text != state.content || result.imageRef != state.imageFile || result.imageLine != state.imagePos)
    state.edited.content = true;
  state.content = result.text;
  state.imagePos = result.imageLine;
  state.imageFile = result.imageRef;
  if (state.contentRequired && (!result.text.isEmpty() || result.imageRef)) state.contentRequired = false;
}

bool followStoredPhrase(PhraseEditState& state, const db::Phrase& stored) {
  if (!state.editedId || *state.editedId != stored.id) return false;
  // Going through initial() gives the stored row the same normal form as the state. No default
  // group is passed, so a phrase stored without a group stays ungrouped.
  const PhraseEditState now = PhraseEditState::initial(stored, std::nullopt, std::nullopt);
  if (!state.edited.shortcut) state.shortcut = now.shortcut;
  if (!state.edited.place) {
    state.groupId = now.groupId;
    state.categoryId = now.categoryId;
  }
  if (!state.edited.priority) state.priority = now.priority;
  if (!state.edited.icon) state.icon = now.icon;
  // False speaks for the editor only: the shortcut, place, priority or icon may have changed
  // above.
  if (state.edited.content) return false;
  const bool changed =
      state.content != now.content || state.imageFile != now.imageFile || state.imagePos != now.imagePos;
  state.content = now.content;
  state.imageFile = now.imageFile;
  state.imagePos = now.imagePos;
  return changed;
}

// Belongs after followStoredPhrase, which can bring back a stored group id that `groups` no longer
// has. `edited.place` is not marked here, so a fallback forced by a deletion is not by itself
// written as the user's choice.
bool followGroupsAndCategories(PhraseEditState& state, const std::vector<db::PhraseGroup>& groups,
                               const std::vector<db::PhraseCategory>& categories,
                               const QHash<QString, QString>& groupCategory) {
  // The default category counts as live even when the list doesn't contain it.
  auto live = [&](const std::optional<QString>& category) {
    return category && (*category == kSysDefault || findCategory(categories, *category));
  };
  bool changed = false;
  if (state.groupId && !findGroup(groups, state.groupId)) {
    // `groups` has already lost the group, so its category can come only from the remembered map.
    // With g1 in c1 and g1 deleted, the state becomes ungrouped in c1; with c1 deleted too, both
    // are none.
    const std::optional<QString> category = groupCategory.contains(*state.groupId)
                                                ? std::optional<QString>(groupCategory.value(*state.groupId))
                                                : std::nullopt;
    state.groupId.reset();
    state.categoryId = live(category) ? category : std::nullopt;
    changed = true;
  }
  if (!state.groupId && state.categoryId && !live(state.categoryId)) {
    state.categoryId.reset();
    changed = true;
  }
  return changed;
}

CaptureOutcome applyCapture(PhraseEditState& state, const ShortcutCaptureResult& result) {
  CaptureOutcome out;
  state.edited.shortcut = true;
  if (!result.isNew) {
    out.conflict = true;
    // Taken before the overwrite below. If A was captured freely and B is then found taken,
    // cancelling returns to A, not to the stored shortcut.
    out.previous = state.shortcut;
  }
  state.shortcut = result.canonical;
  return out;
}

void resolveConflict(PhraseEditState& state, const ShortcutCaptureResult& result,
                     const std::optional<QString>& previous, bool replace) {
  if (!replace) {
    state.shortcut = previous;
    return;
  }
  if (!result.holder) return;
  const db::Phrase& holder = *result.holder;
  if (!hasText(holder.shortcut)) return;
  // Queuing the edited phrase itself would make the save take away the shortcut it has just
  // written.
  if (state.editedId && holder.id == *state.editedId) return;
  if (!state.shortcutsToClear.contains(holder.id)) state.shortcutsToClear << holder.id;
}

PhraseSavePlan planSave(const PhraseEditState& state) {
  PhraseSavePlan plan;
  if (state.content.isEmpty() && !state.imageFile) {
    plan.refused = true;
    return plan;
  }
  // A grouped phrase carries no category of its own; its category comes from the group.
  const std::optional<QString> storedCategory = state.groupId ? std::nullopt : state.categoryId;
  // Without a shortcut to save there is nothing to take from the queued holders.
  if (hasText(state.shortcut)) plan.takeShortcutFrom = state.shortcutsToClear;
  if (!state.editedId) {
    NewPhrase p;
    p.content = state.content;
    p.groupId = state.groupId;
    p.icon = state.icon;
    p.imageFile = state.imageFile;
    p.imagePos = state.imagePos;
    p.priority = state.priority;
    p.shortcut = hasText(state.shortcut) ? state.shortcut : std::nullopt;
    p.categoryId = storedCategory;
    plan.add = p;
    return plan;
  }
  if (!state.edited.any()) {
    plan.takeShortcutFrom.clear();
    return plan;  // nothing changed here: nothing to write
  }
  // An unset field means "leave as stored", so removing a value needs its own clear flag.
  PhraseChanges c;
  if (state.edited.shortcut) {
    if (hasText(state.shortcut)) c.shortcut = state.shortcut;
    else c.clearShortcut = true;
  }
  // Group and category are written as a pair, so no old half survives: choosing g1 sets the group
  // and clears the category, choosing c1 does the reverse.
  if (state.edited.place) {
    if (state.groupId) c.groupId = state.groupId;
    else c.clearGroup = true;
    if (storedCategory) c.categoryId = storedCategory;
    else c.clearCategory = true;
  }
  if (state.edited.content) {
    c.content = state.content;
    if (state.imageFile) c.imageFile = state.imageFile;
    else c.clearImage = true;
    c.imagePos = state.imagePos;
  }
  if (state.edited.icon) {
    if (state.icon) c.icon = state.icon;
    else c.clearIcon = true;
  }
  if (state.edited.priority) c.priority = state.priority;
  plan.update = c;
  return plan;
}

std::vector<db::PhraseCategory> categoryMenuCandidates(const std::vector<db::PhraseCategory>& categories) {
  std::vector<db::PhraseCategory> out;
  for (const db::PhraseCategory& c : categories) {
    if (!c.isSystem || c.id == kSysDefault) out.push_back(c);
  }
  return out;
}

std::vector<db::PhraseGroup> groupsOfCategory(const std::vector<db::PhraseGroup>& groups, const QString& categoryId) {
  std::vector<db::PhraseGroup> out;
  std::copy_if(groups.begin(), groups.end(), std::back_inserter(out),
               [&](const db::PhraseGroup& g) { return g.categoryId == categoryId; });
  return out;
}

// The pointer points into `categories` and is valid only while that vector lives unchanged;
// findGroup's result is bound to `groups` likewise.
const db::PhraseCategory* findCategory(const std::vector<db::PhraseCategory>& categories, const QString& id) {
  for (const db::PhraseCategory& c : categories) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const db::PhraseGroup* findGroup(const std::vector<db::PhraseGroup>& groups, const std::optional<QString>& id) {
  if (!id) return nullptr;
  for (const db::PhraseGroup& g : groups) {
    if (g.id == *id) return &g;
  }
  return nullptr;
}

QString categoryName(const std::vector<db::PhraseCategory>& categories, const QString& id) {
  const db::PhraseCategory* c = findCategory(categories, id);
  return c ? c->name : texts::defaultCategory();
}

// Unlike effectiveCategory, the group wins over the phrase's own category here.
QString moveDialogCategory(const std::vector<db::PhraseGroup>& groups, const db::Phrase& phrase) {
  if (phrase.groupId) {
    const db::PhraseGroup* g = findGroup(groups, phrase.groupId);
    return g ? g->categoryId : kSysDefault;
  }
  return hasText(phrase.categoryId) ? *phrase.categoryId : kSysDefault;
}

QString groupDialogCategory(const std::optional<QString>& picked, const std::optional<QString>& selectedCategory) {
  if (picked) return *picked;
  if (selectedCategory && !isVirtualPhraseEntry(selectedCategory)) return *selectedCategory;
  return kSysDefault;
}

std::optional<QStringList> groupDropOrder(const QStringList& ids, const QString& dragged, const QString& target) {
  if (dragged == target) return std::nullopt;
  QStringList order = ids;
  order.removeAll(dragged);
  // Looked up after the removal, so the index fits the shortened list. From a, b, c, dropping a on
  // c gives b, a, c; dropping c on a gives c, a, b.
  const qsizetype at = order.indexOf(target);
  if (at < 0) order << dragged;
  else order.insert(at, dragged);
  return order;
}

QSizeF fitPhraseImage(const std::optional<QSizeF>& natural) {
  // Also keeps the divisions below away from zero.
  if (!natural || natural->width() <= 0 || natural->height() <= 0) return {120, 90};
  // The smaller ratio satisfies both limits: 520 × 96 gives min(0.5, 1) and shows as 260 × 48,
  // while 100 × 50 gives 1.92 and keeps its size.
  const double scale = std::min(260.0 / natural->width(), 96.0 / natural->height());
  if (scale < 1) return {natural->width() * scale, natural->height() * scale};
  return *natural;
}

}  // namespace app::phrase::editing
