#pragma once
// PhraseEditDialog: adds a phrase or edits one, as a modal dialog (520 × 350) over the
// caller's window that a click outside does not close. Under the title "添加常用语" /
// "编辑常用语" one row holds the shortcut field and the category, group, priority and
// emoji chips; below it the content editor, at the bottom right "取消" and "确定".
//
// While open it follows its phrase: what the user has not changed takes the stored
// value of the moment (a pull, another window), and a group or category that goes
// leaves the chips as the lists now have them (PhraseEditState follow functions).
//
// A captured combination that another live phrase holds opens "快捷键冲突": "替换"
// queues the holder, "取消" puts back the shortcut held before this capture. "确定"
// refuses empty content without a picture (a red frame) and otherwise writes the
// phrase; in the same transaction the queued holders that still hold the saved
// shortcut lose it (a holder of a combination replaced later keeps its own). An edit
// writes only the parts the user changed, nothing when there are none. Nothing is
// written before "确定"; a failed write leaves the dialog open with what the user typed
// (a category gone meanwhile shows "常用语分类不存在", the edited phrase deleted
// meanwhile, by another device or with its group, "常用语不存在"). A write under way is
// awaited (PendingSaves) before the program closes the database at quit.

#include "app/modules/phrase/editing/phrase_dialog_parts.h"
#include "app/modules/phrase/editing/phrase_edit_model.h"
#include "app/modules/phrase/editing/phrase_editing_services.h"

#include <QFuture>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace app {
class SharedPreferences;
}

namespace app::phrase::editing {

class ShortcutField;
class PhraseChip;
class PhraseSuperEditor;

// The screenshot hotkey's combination while it is on, read from the preferences on
// every call (for PhraseEditingServices::refusedShortcuts). `prefs` must outlive it.
std::function<QStringList()> screenshotShortcutsFrom(const SharedPreferences* prefs);

// The default group of the page's add button for a selected group tab: none for
// "__phrase_all__", "__phrase_ungrouped__", a "__phrase_cat_ungrouped__:" tab or no tab.
std::optional<QString> defaultGroupForAdd(const std::optional<QString>& selectedGroupTab);

class PhraseEditDialog : public PhraseDialogCard {
  Q_OBJECT

 public:
  PhraseEditDialog(PhraseEditingServices services, const std::optional<db::Phrase>& phrase,
                   const std::optional<QString>& defaultGroupId, QWidget* parent = nullptr);
  ~PhraseEditDialog() override;

  const PhraseEditState& state() const { return state_; }
  QString effectiveCategory() const;

  ShortcutField* shortcutField() const { return field_; }
  PhraseSuperEditor* editor() const { return editor_; }
  PhraseChip* categoryChip() const { return categoryChip_; }
  PhraseChip* groupChip() const { return groupChip_; }
  PhraseChip* priorityChip() const { return priorityChip_; }
  PhraseChip* emojiChip() const { return emojiChip_; }
  QWidget* contentBox() const { return box_; }
  QWidget* okButton() const { return ok_; }
  QWidget* cancelButton() const { return cancel_; }
  // The lists the dialog watches (loaded once the first rows arrived).
  bool listsLoaded() const { return lists_->loaded(); }
  const std::vector<db::Phrase>& livePhrases() const { return lists_->phrases(); }

  // The chips' menus and the save (what a tap does).
  void pickCategory();
  void pickGroup();
  void pickPriority();
  void pickEmoji();
  void save();
  // A capture of the shortcut field (its captured() signal).
  void onShortcutCaptured(const ShortcutCaptureResult& result);

 signals:
  // true after a save, false on "取消".
  void done(std::optional<bool> saved);

 private:
  void refresh();
  // The lists changed: the dialog follows its phrase, groups and categories.
  void followLists();
  void setChosenGroup(const QVariant& value);

  PhraseEditingServices services_;
  PhraseEditState state_;
  PhraseLists* lists_ = nullptr;
  QHash<QString, QString> groupCategory_;  // the category of each group seen while open
  bool saving_ = false;

  QLabel* title_ = nullptr;
  ShortcutField* field_ = nullptr;
  PhraseChip* categoryChip_ = nullptr;
  PhraseChip* groupChip_ = nullptr;
  PhraseChip* priorityChip_ = nullptr;
  PhraseChip* emojiChip_ = nullptr;
  QWidget* box_ = nullptr;
  PhraseSuperEditor* editor_ = nullptr;
  QWidget* cancel_ = nullptr;
  QWidget* ok_ = nullptr;
};

// Opens the dialog for `phrase` (none: a new phrase in `defaultGroupId`) over the window
// of `context`; completes when it closes.
QFuture<void> showPhraseEditDialog(QWidget* context, const PhraseEditingServices& services,
                                   const std::optional<db::Phrase>& phrase = std::nullopt,
                                   const std::optional<QString>& defaultGroupId = std::nullopt);
// The same for the phrase with this id, read first; nothing opens when it is gone.
QFuture<void> showPhraseEditDialogFor(QWidget* context, const PhraseEditingServices& services,
                                      const QString& phraseId);

}  // namespace app::phrase::editing
