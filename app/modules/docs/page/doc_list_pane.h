#pragma once
// The middle pane of the documents page: the header line (the view's glyph and title),
// the quick-add bar, the action row (the recent window's dropdown, "＋ 分组", "排序⇅"),
// a divider and the list of the view or of the search results as one model/view list,
// or the empty hint, the search spinner or the search error in its place.
//
// The pane keeps, for its own life, the folded headers (a set of collapse keys, never
// stored), the block whose inline title field is open, and the hover and menu-open
// marks of the rows. A title typed in the inline field is submitted when its block goes
// with the field open (as a press outside does): under a group that is gone, the
// document goes to the group's category without a group.

#include "app/modules/docs/page/doc_list_model.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace app::widgets {
class AnchoredPopupStore;
class CategoryGlyph;
}  // namespace app::widgets
namespace app::emoji {
class RecentEmojiStore;
}

namespace app::docs {

class DocPageState;
class DocTitleLabel;
class QuickAddBar;

// Said when the inline title field could not add its document.
inline constexpr const char* kAddDocumentFailed = "文档创建失败";

class DocListPane : public QWidget {
  Q_OBJECT
 public:
  DocListPane(DocPageState& state, widgets::AnchoredPopupStore& popups, emoji::RecentEmojiStore* recentEmojis,
              QWidget* parent = nullptr);
  ~DocListPane() override;

  DocListView* listView() const { return view_; }
  DocListModel* model() const { return model_; }
  QuickAddBar* quickAdd() const { return quickAdd_; }
  QPushButton* sortButton() const { return sortButton_; }
  QPushButton* rangeButton() const { return rangeButton_; }
  QPushButton* addGroupButton() const { return addGroupButton_; }
  // The view's title: plain text on one line, ending in "…" when it is wider.
  DocTitleLabel* titleLabel() const { return title_; }
  QLabel* hintLabel() const { return hint_; }
  // What the body shows: the list, the hint, the spinner or the error text.
  QWidget* bodyShown() const;
  // The inline title field while it is open.
  QLineEdit* inlineInput() const { return inlineEdit_; }
  const QSet<QString>& collapsed() const { return collapsed_; }
  const std::optional<QString>& inlineTarget() const { return inlineTarget_; }

  // Hides everything while the full-screen editor covers the pane.
  void setCovered(bool covered);

  // The callbacks of the headers.
  void toggle(const DocListItem& header);
  void openInline(const QString& target);
  void goToGroup(const QString& categoryId, const std::optional<QString>& groupId);
  void createRootGroup();
  // A press on an item of the list at `pos` (viewport coordinates).
  void pressItem(int row, const QPoint& pos, Qt::MouseButton button);
  // Brings a row into view (by its key) after the next frame, at `alignment` of the
  // free height from the top (0 top, 1 bottom); retries every 50 ms while the row is not in the list, 31
  // attempts in all.
  void scrollToKey(const QString& key, qreal alignment);
  // The number of the attempt scrolling last succeeded at (for tests), -1 when none.
  int lastScrollAttempt() const { return lastScrollAttempt_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void onSelectionChanged();
  void refreshHeader();
  void restyle();
  void showRangeMenu();
  void openGroupMenu(const DocListItem& header, const QPoint& pos);
  void openDocumentMenu(const DocListItem& row, const QPoint& pos);
  QFuture<void> moveGroup(const QString& categoryId, const std::optional<QString>& groupId, int delta);
  void syncInlineInput();
  void placeInlineInput();
  // Enter (`fromEnter`), a press outside the field, or its block going away.
  void finishInlineInput(bool fromEnter);
  // The category a document of the inline field at `target` goes to; none for a group
  // that is not live.
  std::optional<QString> inlineCategoryOf(const QString& target) const;
  void closeInlineInput();
  void attemptScroll(quint64 generation, const QString& key, qreal alignment, int attempt);

  DocPageState& state_;
  widgets::AnchoredPopupStore& popups_;
  QWidget* content_ = nullptr;
  widgets::CategoryGlyph* glyph_ = nullptr;
  DocTitleLabel* title_ = nullptr;
  QuickAddBar* quickAdd_ = nullptr;
  QPushButton* rangeButton_ = nullptr;
  QPushButton* addGroupButton_ = nullptr;
  QPushButton* sortButton_ = nullptr;
  QWidget* divider_ = nullptr;
  QStackedWidget* body_ = nullptr;
  DocListView* view_ = nullptr;
  DocListModel* model_ = nullptr;
  DocRowDelegate* delegate_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* error_ = nullptr;
  QLineEdit* inlineEdit_ = nullptr;
  QString inlineEditTarget_;
  QString inlineCategory_;  // the category of the open field's block, as last shown

  DocRowPaintState paint_;
  std::unique_ptr<widgets::RowFadeFrames> fadeFrames_;
  QSet<QString> collapsed_;
  std::optional<QString> inlineTarget_;
  std::optional<QString> lastSelection_;
  bool firstBuild_ = true;
  bool rebuildQueued_ = false;
  quint64 scrollGeneration_ = 0;
  int lastScrollAttempt_ = -1;
};

}  // namespace app::docs
