#pragma once
// The quick-add bar at the top of the document list (every view but the trash and the
// search results): a title field, chips that preset the new document's priority,
// icon, category (only where the view has no category of its own) and group, and the
// button "⏎ 快速添加". The presets stay for the following documents and are cleared
// when the selected view changes.

#include "app/core/database/tables.h"
#include "app/modules/docs/editor/doc_header_widgets.h"

#include <QFrame>
#include <QString>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace app::widgets {
class AnchoredPopupStore;
}
namespace app::emoji {
class RecentEmojiStore;
}

namespace app::docs {

class DocPageState;

inline constexpr const char* kQuickAddHint = "+ 输入标题按回车键，快速创建新文档 ⏎";
inline constexpr const char* kQuickAddButton = "⏎ 快速添加";

struct QuickAddSettings {
  std::optional<int64_t> priority;  // never 0: choosing none clears it
  std::optional<QString> icon;
  std::optional<QString> categoryId;
  std::optional<QString> groupId;
  friend bool operator==(const QuickAddSettings&, const QuickAddSettings&) = default;
};

// True when the selection is a category of its own (not the recent view, the trash or none).
bool isRealCategory(const std::optional<QString>& selection);
// The category a quick-added document goes to: the selected category when it is a real
// one, else the quick-add category, else "doc_sys_default".
QString quickAddCategory(const std::optional<QString>& selection, const QuickAddSettings& settings);
// The group a quick-added document goes to: the preset group while it is a live group of
// `categoryId`; none otherwise (a preset group deleted or moved meanwhile counts as none).
std::optional<QString> quickAddGroup(const QuickAddSettings& settings, const QString& categoryId,
                                     const std::vector<db::DocGroup>& groups);
// A name of at most 4 characters whole, a longer one cut to 4 followed by "…".
QString trim4(const QString& name);

class QuickAddBar : public QFrame {
  Q_OBJECT

 public:
  QuickAddBar(DocPageState& state, widgets::AnchoredPopupStore* popups, emoji::RecentEmojiStore* recentEmojis,
              QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QPushButton* addButton() const { return add_; }
  DocChip* priorityChip() const { return priorityChip_; }
  DocChip* iconChip() const { return iconChip_; }
  DocChip* categoryChip() const { return categoryChip_; }
  DocChip* groupChip() const { return groupChip_; }
  // The row of chips, which scrolls sideways when it is wider than its room.
  QScrollArea* chipStrip() const { return chipStrip_; }
  const QuickAddSettings& settings() const { return settings_; }
  void setSettings(const QuickAddSettings& s);

  // Creates the document from the field's text (a blank title creates nothing). While
  // the document is being added the field is read-only and the button disabled, and a
  // further submit does nothing; a failed add is said and keeps the typed title.
  void submit();

 signals:
  void created(const QString& docId);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void restyle();
  void setAdding(bool adding);
  void pickPriority();
  void pickIcon();
  void pickCategory();
  void pickGroup();

  DocPageState& state_;
  widgets::AnchoredPopupStore* popups_;
  emoji::RecentEmojiStore* recentEmojis_;
  QuickAddSettings settings_;
  std::optional<QString> lastView_;
  bool adding_ = false;
  QLineEdit* field_;
  QScrollArea* chipStrip_;
  DocChip* priorityChip_;
  DocChip* iconChip_;
  DocChip* categoryChip_;
  DocChip* groupChip_;
  QPushButton* add_;
};

}  // namespace app::docs
