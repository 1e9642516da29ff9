#pragma once
// The rules of the phrase dialogs, free of widgets: the edit dialog's state and how
// chips, captures, conflicts and the editor change it, the writes of its save, the
// category a phrase or a group dialog stands in, the menus' candidates, the reorder of
// a dropped group and the display size of a phrase's picture.

#include "app/core/foundation/text_cut.h"
#include "app/core/database/tables.h"
#include "app/modules/phrase/data/phrase_store.h"
#include "app/modules/phrase/logic/phrase_codec.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/modules/phrase/logic/shortcut.h"

#include <QSizeF>
#include <QString>
#include <QHash>
#include <QStringList>

#include <optional>
#include <vector>

namespace app::phrase::editing {

// Chip names: 4 characters.
inline QString chipName(const QString& name) { return cutText(name, 4); }
// A phrase in the conflict text: its content trimmed, cut to 12 characters.
QString shortPreview(const QString& content);
// "「⌃ + 1」已被「<preview>」占用。\n替换后，原常用语将失去该快捷键。"
QString conflictMessage(const QString& canonical, const db::Phrase& holder);

// The parts of a phrase the user changed in the dialog: an edit writes only these.
struct PhraseEdits {
  bool shortcut = false;
  bool place = false;  // group and category
  bool priority = false;
  bool icon = false;
  bool content = false;  // text, picture and its line
  static PhraseEdits all() { return {true, true, true, true, true}; }
  bool any() const { return shortcut || place || priority || icon || content; }
};

struct PhraseEditState {
  std::optional<QString> editedId;  // none: a new phrase
  std::optional<QString> groupId;
  std::optional<QString> categoryId;  // the explicit category
  int64_t priority = 0;
  std::optional<QString> icon;
  std::optional<QString> shortcut;
  QString content;
  int64_t imagePos = 0;
  std::optional<QString> imageFile;
  QStringList shortcutsToClear;  // holders whose shortcut the user agreed to take
  bool contentRequired = false;
  PhraseEdits edited;

  // The state a dialog opens with: from the phrase, or for a new phrase the default
  // group and the page's selected category when it is a real one.
  static PhraseEditState initial(const std::optional<db::Phrase>& phrase, const std::optional<QString>& defaultGroupId,
                                 const std::optional<QString>& selectedCategory);
};

// The explicit category; else "phrase_sys_default" without a group; else the group's
// category among `groups`, "phrase_sys_default" when it is not there.
QString effectiveCategory(const PhraseEditState& state, const std::vector<db::PhraseGroup>& groups);

// A category chosen in the menu: it becomes the explicit category and the group goes.
void chooseCategory(PhraseEditState& state, const QString& categoryId);
// A group chosen in the menu (none: "未分组").
void chooseGroup(PhraseEditState& state, const std::optional<QString>& groupId);
void choosePriority(PhraseEditState& state, int64_t priority);
void chooseIcon(PhraseEditState& state, const std::optional<QString>& icon);
void clearShortcut(PhraseEditState& state);
// The editor reported a change: content, image line and image (an edit of the user's
// when it differs from what the dialog holds); a set content-required flag clears once
// there is text or an image.
void applyContentChange(PhraseEditState& state, const PhraseDocResult& result);

// The edited phrase as stored now (a pull, another window): each part the user has not
// changed in the dialog takes the stored value. Answers whether the content, picture or
// image line changed (the editor then shows the stored ones).
bool followStoredPhrase(PhraseEditState& state, const db::Phrase& stored);
// The live groups and categories now. A group of the dialog that is gone leaves it
// ungrouped in the category that group had (`groupCategory`, the groups seen while the
// dialog was open), or in none when that is gone too or unknown; an explicit category
// that is gone becomes none ("phrase_sys_default"). Answers whether anything changed.
bool followGroupsAndCategories(PhraseEditState& state, const std::vector<db::PhraseGroup>& groups,
                               const std::vector<db::PhraseCategory>& categories,
                               const QHash<QString, QString>& groupCategory);

// A capture from the shortcut field. The dialog's shortcut becomes the captured one;
// for a taken combination the answer holds the shortcut to put back when the user
// cancels the conflict (the one held just before this capture).
struct CaptureOutcome {
  bool conflict = false;
  std::optional<QString> previous;
};
CaptureOutcome applyCapture(PhraseEditState& state, const ShortcutCaptureResult& result);
// The conflict dialog's answer: "替换" queues the holder (when it has a shortcut and is
// not the edited phrase); anything else puts `previous` back.
void resolveConflict(PhraseEditState& state, const ShortcutCaptureResult& result,
                     const std::optional<QString>& previous, bool replace);

// What "确定" writes. Refused (content required, nothing written) when the content is
// empty and there is no image. Otherwise one add, or one update of the parts the user
// changed (neither when the user changed nothing); `takeShortcutFrom`
// goes with it into the same transaction, where only those phrases that still hold
// the saved shortcut lose theirs.
struct PhraseSavePlan {
  bool refused = false;
  std::optional<NewPhrase> add;
  std::optional<PhraseChanges> update;  // of state.editedId
  QStringList takeShortcutFrom;
};
PhraseSavePlan planSave(const PhraseEditState& state);

// The category menus' candidates: the categories that are not system categories, and
// "phrase_sys_default", in the given order.
std::vector<db::PhraseCategory> categoryMenuCandidates(const std::vector<db::PhraseCategory>& categories);
// The groups whose category is `categoryId`, in the given order.
std::vector<db::PhraseGroup> groupsOfCategory(const std::vector<db::PhraseGroup>& groups, const QString& categoryId);
// The name of a category among `categories`; "默认分类" when it is not there.
QString categoryName(const std::vector<db::PhraseCategory>& categories, const QString& id);
const db::PhraseCategory* findCategory(const std::vector<db::PhraseCategory>& categories, const QString& id);
const db::PhraseGroup* findGroup(const std::vector<db::PhraseGroup>& groups, const std::optional<QString>& id);

// The move dialog's category: the phrase's group's category, or its own category
// without a group; "phrase_sys_default" when that gives nothing.
QString moveDialogCategory(const std::vector<db::PhraseGroup>& groups, const db::Phrase& phrase);

// The group dialog's category: the picked one; else the page's selection when it is a
// real category; else "phrase_sys_default".
QString groupDialogCategory(const std::optional<QString>& picked, const std::optional<QString>& selectedCategory);

// The group order after dropping `dragged` on the row of `target`: the list without
// the dragged group, the dragged group put before the target (at the end when the
// target is not there). None when dragged and target are one group.
std::optional<QStringList> groupDropOrder(const QStringList& ids, const QString& dragged, const QString& target);

// The shown size of a phrase picture: scaled down to fit 260 × 96, never enlarged;
// 120 × 90 without a usable size.
QSizeF fitPhraseImage(const std::optional<QSizeF>& natural);

}  // namespace app::phrase::editing
