#pragma once
// DocPage: the documents page of the main window. A row of three panes (the 316 px
// sidebar with the search box above the category list, the 600 px document list, the
// detail pane with the embedded editor of the selected document), the full-screen
// editor layer over the list and detail panes while a request is open, and the popup
// layer that draws the page's menus. The page keeps no data: it shows the shared
// DocPageState and, each time it is built, runs the state's page start-up.

#include "app/modules/docs/editor/doc_editor.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QListView;
class QVBoxLayout;

namespace app::widgets {
class AnchoredPopupStore;
class AnchoredPopupLayer;
}  // namespace app::widgets

namespace app::docs {

class DocPageState;
class QuickAddBar;
class DocCategoryList;

struct DocPageServices {
  DocPageState* state = nullptr;  // must outlive the page
  DocEditorServices editor;       // dao and state are filled in by the page
  // A document another page asked to show (taken once), or none.
  std::function<std::optional<QString>()> takePendingDocId;
};

// The rows of the list pane: the documents of the current view, or the search results.
class DocListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, IconRole, SelectedRole };
  explicit DocListModel(DocPageState& state, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void refresh();
  const std::vector<db::Document>& rows() const { return rows_; }

 private:
  DocPageState& state_;
  std::vector<db::Document> rows_;
};

class DocPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidebarWidth = 316;
  static constexpr int kListWidth = 600;

  explicit DocPage(DocPageServices services, QWidget* parent = nullptr);
  ~DocPage() override;

  QLineEdit* searchBox() const { return search_; }
  QListView* listView() const { return list_; }
  DocListModel* listModel() const { return model_; }
  DocEditor* detailEditor() const { return detailEditor_; }
  DocEditor* fullscreenEditor() const { return fullEditor_; }
  QWidget* sidebar() const { return sidebarBox_; }
  DocCategoryList* categoryList() const { return categories_; }
  QuickAddBar* quickAdd() const { return quickAdd_; }
  QPushButton* sortButton() const { return sortButton_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void syncDetail();
  void syncFullscreen();
  void restyle();

  DocPageServices services_;
  DocPageState& state_;
  widgets::AnchoredPopupStore* popups_;
  widgets::AnchoredPopupLayer* popupLayer_;
  QWidget* sidebarBox_;
  QLineEdit* search_;
  DocCategoryList* categories_;
  QWidget* listPane_;
  QuickAddBar* quickAdd_;
  QPushButton* sortButton_;
  QString scrollTo_;  // a document just created, shown once its row is there
  QListView* list_;
  DocListModel* model_;
  QWidget* detailPane_;
  QPointer<DocEditor> detailEditor_;
  QWidget* layer_;
  QPointer<DocEditor> fullEditor_;
};

}  // namespace app::docs
