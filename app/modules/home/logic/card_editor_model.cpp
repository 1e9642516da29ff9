/*
 * Holds the state behind the card editor and works out which categories and groups it may offer.
 * The setters keep source, category, group, folder and name consistent, and draft hands out the
 * result. The model stores no choices: callers pass in the EditorChoices for the current source,
 * which editorChoicesFor builds from the module lists. Most setters rebuild the name from the
 * selection, so a name typed earlier is replaced.
 */
#include "app/modules/home/logic/card_editor_model.h"

#include "app/modules/home/logic/home_entries.h"

#include <QRegularExpression>

namespace app::home {

namespace {

// Blank text counts as no value, so a stored id of spaces does not act as a selection.
std::optional<QString> trimmedOrNone(const std::optional<QString>& v) {
  if (!v) return std::nullopt;
  const QString t = v->trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> nameIn(const std::vector<EditorChoice>& list, const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  for (const auto& c : list)
    if (c.id == *id) return c.name;
  return std::nullopt;
}

}  // namespace

CardEditorModel::CardEditorModel(const std::optional<db::HomeCard>& editing) {
  if (!editing) {
    name_ = homeSourceLabel(source_);
    return;
  }
  editing_ = true;
  // A source id that is not recognised opens as a schedule card.
  source_ = homeSourceFromId(editing->source).value_or(HomeSource::schedule);
  categoryId_ = trimmedOrNone(editing->categoryId);
  groupId_ = trimmedOrNone(editing->groupId);
  folder_ = trimmedOrNone(editing->target);
  limitCount_ = editing->limitCount;
  // A stored title is kept as it is. An empty one gets the plain source label, since no choices
  // are at hand here to look up category or group names.
  name_ = editing->title.isEmpty() ? homeSourceLabel(source_) : editing->title;
}

void CardEditorModel::setSource(HomeSource source, const EditorChoices& choices) {
  // Choosing the current source again must not wipe the selection or a typed name.
  if (source == source_) return;
  source_ = source;
  // Category and group ids belong to one module and the folder to one kind of card, so none of
  // them carries over.
  categoryId_.reset();
  groupId_.reset();
  folder_.reset();
  limitCount_ = 10;
  recomputeName(choices);
}

void CardEditorModel::setCategory(const std::optional<QString>& id, const EditorChoices& choices) {
  categoryId_ = id;
  // The old group may belong to another category.
  groupId_.reset();
  recomputeName(choices);
}

void CardEditorModel::setGroup(const std::optional<QString>& id, const EditorChoices& choices) {
  groupId_ = id;
  recomputeName(choices);
}

void CardEditorModel::setFolder(const QString& path) {
  // An empty path keeps the earlier folder and name.
  if (path.isEmpty()) return;
  folder_ = path;
  // Set directly, as recomputeName does not look at the folder.
  name_ = folderDisplayName(path);
}

std::vector<EditorChoice> CardEditorModel::groupChoices(const EditorChoices& choices) const {
  // Without a category the groups of every category are offered, including those whose category is
  // not among the choices.
  if (!categoryId_) return choices.groups;
  std::vector<EditorChoice> out;
  for (const auto& g : choices.groups)
    if (g.categoryId == *categoryId_) out.push_back(g);
  return out;
}

std::optional<QString> CardEditorModel::categoryName(const EditorChoices& choices) const {
  return nameIn(choices.categories, categoryId_);
}

std::optional<QString> CardEditorModel::groupName(const EditorChoices& choices) const {
  return nameIn(choices.groups, groupId_);
}

void CardEditorModel::recomputeName(const EditorChoices& choices) {
  // An id that is no longer among the choices gives no name here, though the id itself stays
  // selected.
  name_ = buildHomeCardTitle(categoryName(choices), groupName(choices), source_);
}

HomeCardDraft CardEditorModel::draft() const {
  // The values follow the member order of HomeCardDraft. Only the title is trimmed, and it may end
  // up empty.
  return {source_, categoryId_, groupId_, name_.trimmed(), limitCount_, folder_};
}

QString CardEditorModel::folderDisplayName(const QString& path) {
  // Splits at both kinds of slash and drops empty parts, so "/data/Docs/" gives "Docs". A path of
  // slashes only, such as "/", has no parts and is returned whole.
  const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
  return parts.isEmpty() ? path : parts.last();
}

EditorChoices editorChoicesFor(HomeSource source, const HomeModuleLists& lists) {
  EditorChoices out;
  switch (source) {
    case HomeSource::schedule:
      // Deleted categories are left out, and of the system ones only the default, known by its
      // fixed id, is offered. The other modules below follow the same rule with their own ids.
      for (const auto& c : lists.taskCategories)
        if (!c.deletedAt && (!c.isSystem || c.id == QLatin1String("sys_default"))) out.categories.push_back({c.id, c.name, {}});
      // Groups are filtered by deletion only; each carries its category id, which groupChoices
      // compares with the chosen category.
      for (const auto& g : lists.taskGroups)
        if (!g.deletedAt) out.groups.push_back({g.id, g.name, g.categoryId});
      break;
    case HomeSource::doc:
      for (const auto& c : lists.docCategories)
        if (!c.deletedAt && (!c.isSystem || c.id == QLatin1String("doc_sys_default")))
          out.categories.push_back({c.id, c.name, {}});
      for (const auto& g : lists.docGroups)
        if (!g.deletedAt) out.groups.push_back({g.id, g.name, g.categoryId});
      break;
    case HomeSource::phrase:
      for (const auto& c : lists.phraseCategories)
        if (!c.deletedAt && (!c.isSystem || c.id == QLatin1String("phrase_sys_default")))
          out.categories.push_back({c.id, c.name, {}});
      for (const auto& g : lists.phraseGroups)
        if (!g.deletedAt) out.groups.push_back({g.id, g.name, g.categoryId});
      break;
    // These sources offer no categories or groups, so both lists stay empty.
    case HomeSource::tools:
    case HomeSource::desktop:
    case HomeSource::folder: break;
  }
  return out;
}

}  // namespace app::home
