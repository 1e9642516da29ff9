#pragma once
// The working values of the card editor dialog and their rules: initial values from
// the edited card (or the defaults of a new card), what a change of source, category
// or group clears, the automatic name, the folder's own name, and the result.

#include "app/core/database/tables.h"
#include "app/modules/home/data/home_types.h"

#include <QString>

#include <optional>
#include <vector>

namespace app::home {

struct HomeCardDraft {
  HomeSource source = HomeSource::schedule;
  std::optional<QString> categoryId;
  std::optional<QString> groupId;
  QString title;
  int64_t limitCount = 10;
  std::optional<QString> target;
  bool operator==(const HomeCardDraft&) const = default;
};

struct EditorChoice {
  QString id;
  QString name;
  QString categoryId;  // groups only
};

// The category and group choices of a source's module.
struct EditorChoices {
  std::vector<EditorChoice> categories;
  std::vector<EditorChoice> groups;  // all groups of the module
};

inline constexpr int kEditorCountChoices[] = {10, 20, 30, 50};

class CardEditorModel {
 public:
  // A new card when `editing` is none.
  explicit CardEditorModel(const std::optional<db::HomeCard>& editing = std::nullopt);

  bool isEditing() const { return editing_; }
  HomeSource source() const { return source_; }
  const std::optional<QString>& categoryId() const { return categoryId_; }
  const std::optional<QString>& groupId() const { return groupId_; }
  const std::optional<QString>& folder() const { return folder_; }
  int64_t limitCount() const { return limitCount_; }
  const QString& name() const { return name_; }

  // The source's change clears category, group and folder, resets the count to 10 and
  // recomputes the name; the same source changes nothing.
  void setSource(HomeSource source, const EditorChoices& choices);
  // Takes the category (none: all), clears the group, recomputes the name.
  void setCategory(const std::optional<QString>& id, const EditorChoices& choices);
  void setGroup(const std::optional<QString>& id, const EditorChoices& choices);
  void setLimitCount(int64_t count) { limitCount_ = count; }
  // The user's own text in the name field.
  void setName(const QString& name) { name_ = name; }
  // Takes a picked folder (ignored when empty) and names the card after it.
  void setFolder(const QString& path);

  // The group choices of the chosen category; all groups without one.
  std::vector<EditorChoice> groupChoices(const EditorChoices& choices) const;
  // The chosen category's and group's names; none when not among the choices.
  std::optional<QString> categoryName(const EditorChoices& choices) const;
  std::optional<QString> groupName(const EditorChoices& choices) const;

  // "确定" is disabled for a folder card without a folder.
  bool canConfirm() const { return source_ != HomeSource::folder || folder_.has_value(); }
  HomeCardDraft draft() const;

  static QString folderDisplayName(const QString& path);

 private:
  void recomputeName(const EditorChoices& choices);

  bool editing_ = false;
  HomeSource source_ = HomeSource::schedule;
  std::optional<QString> categoryId_;
  std::optional<QString> groupId_;
  std::optional<QString> folder_;
  int64_t limitCount_ = 10;
  QString name_;
};

// The choices offered for a source, from the module lists (system categories other
// than the module's default one left out).
struct HomeModuleLists;
EditorChoices editorChoicesFor(HomeSource source, const HomeModuleLists& lists);

}  // namespace app::home
