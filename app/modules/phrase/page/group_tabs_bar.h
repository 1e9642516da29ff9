#pragma once
// The group tabs bar of the phrases page header: as many tab chips as fit in one row
// (each chip's own width plus 6 px), the others in a "more" popup in a category view
// (the 28 × 24 dots button, 28 px kept free for it); in the recent view tabs that do not
// fit are not shown. The fitted count is kept until the width changes by more than
// 0.5 px or the tabs change. A tap on a chip or a popup row selects that tab.

#include "app/modules/phrase/logic/phrase_view.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::phrase::page {

// A tab chip: a pill (radius 12, padding 12 × 4), the accent at 12 % when selected.
class GroupTabChip : public QAbstractButton {
  Q_OBJECT
 public:
  GroupTabChip(PhraseGroupTab tab, QWidget* parent = nullptr);
  const PhraseGroupTab& tab() const { return tab_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PhraseGroupTab tab_;
  bool selected_ = false;
};

class GroupTabsBar : public QWidget {
  Q_OBJECT
 public:
  explicit GroupTabsBar(widgets::AnchoredPopupStore* popups, QWidget* parent = nullptr);

  void setTabs(std::vector<PhraseGroupTab> tabs, bool overflowAllowed, const std::optional<QString>& selected);
  const std::vector<PhraseGroupTab>& tabs() const { return tabs_; }
  // How many leading tabs are shown.
  int shownCount() const { return fitted_.value_or(0); }
  QList<GroupTabChip*> chips() const { return chips_; }
  QWidget* moreButton() const { return more_; }
  // The tabs of the more popup.
  std::vector<PhraseGroupTab> hiddenTabs() const;
  void openMore();

 signals:
  void tabSelected(const QString& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refit();
  void place();

  widgets::AnchoredPopupStore* popups_;
  std::vector<PhraseGroupTab> tabs_;
  bool overflow_ = false;
  std::optional<QString> selected_;
  QList<GroupTabChip*> chips_;
  QAbstractButton* more_ = nullptr;
  qreal lastWidth_ = 0;
  std::optional<int> fitted_;
};

}  // namespace app::phrase::page
