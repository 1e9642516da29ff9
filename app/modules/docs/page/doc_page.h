#pragma once
// DocPage: the documents page of the main window. A row of three panes (the 316 px
// sidebar with the search box above the category list, the 600 px document list (less,
// down to its least, where the page is narrower than the three panes), the
// detail pane with the embedded editor of the selected document), the full-screen
// editor layer over the list and detail panes while a request is open, and the popup
// layer that draws the page's menus. The page keeps no data: it shows the shared
// DocPageState and, each time it is built, runs the state's page start-up.

#include "app/modules/docs/editor/doc_editor.h"

#include "app/modules/docs/page/doc_list_pane.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace app::widgets {
class AnchoredPopupStore;
class CategoryList;
class AnchoredPopupLayer;
}  // namespace app::widgets

namespace app::docs {

class DocPageState;
class QuickAddBar;

struct DocPageServices {
  DocPageState* state = nullptr;  // must outlive the page
  DocEditorServices editor;       // dao and state are filled in by the page
  // A document another page asked to show (taken once), or none.
  std::function<std::optional<QString>()> takePendingDocId;
};

class DocPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidebarWidth = 316;
  static constexpr int kListWidth = 600;
  // What the list and the detail pane need at the least: the list its rows, field and
  // buttons whole (the chip strip scrolls), the detail pane the editor's header row whole.
  // In a page narrower than the three panes' own widths the list gives up width first.
  static constexpr int kListLeast = 354;
  static constexpr int kDetailLeast = 325;

  explicit DocPage(DocPageServices services, QWidget* parent = nullptr);
  ~DocPage() override;

  QLineEdit* searchBox() const { return search_; }
  DocListPane* listPane() const { return listPane_; }
  DocListView* listView() const { return listPane_->listView(); }
  DocListModel* listModel() const { return listPane_->model(); }
  DocEditor* detailEditor() const { return detailEditor_; }
  DocEditor* fullscreenEditor() const { return fullEditor_; }
  QWidget* sidebar() const { return sidebarBox_; }
  widgets::CategoryList* categoryList() const { return categories_; }
  QuickAddBar* quickAdd() const { return listPane_->quickAdd(); }
  QPushButton* sortButton() const { return listPane_->sortButton(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void syncDetail();
  // `rebuilt`: the page is new, and a request that was open before shows the document
  // as it is stored now (edits may have been saved since the request was made).
  void syncFullscreen(bool rebuilt = false);
  void restyle();

  DocPageServices services_;
  DocPageState& state_;
  widgets::AnchoredPopupStore* popups_;
  widgets::AnchoredPopupLayer* popupLayer_;
  QWidget* sidebarBox_;
  QLineEdit* search_;
  QAction* searchIcon_;
  widgets::CategoryList* categories_;
  DocListPane* listPane_;
  QWidget* detailPane_;
  QPointer<DocEditor> detailEditor_;
  QWidget* layer_;
  QPointer<DocEditor> fullEditor_;
};

}  // namespace app::docs
