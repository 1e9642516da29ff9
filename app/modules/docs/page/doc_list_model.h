#pragma once
// The document list as one model/view list: the flat items (headers, document rows,
// search-result rows, the inline title field's place) and the delegate that paints
// them. Only the rows in view are painted; a search-result row asks the page state for
// its snippet when it is first painted. Row state that would otherwise live in one
// widget per row (hover, menu open, background fades) is kept by the pane per row key.

#include "app/widgets/controls/row_fades.h"
#include "app/modules/docs/state/doc_list_items.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace app::docs {

class DocPageState;

class DocListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, IconRole, SelectedRole, KindRole, KeyRole, SnippetRole };
  explicit DocListModel(DocPageState& state, QObject* parent = nullptr);

  // Replaces the content: the documents the items index, and the items.
  void setContent(std::vector<db::Document> docs, std::vector<DocListItem> items);
  // The documents the list is built from (the view's documents or the search results).
  const std::vector<db::Document>& rows() const { return docs_; }
  const std::vector<DocListItem>& items() const { return items_; }
  const DocListItem* item(int row) const;
  const db::Document* docOf(const DocListItem& item) const;
  // The model row of a row key ("doc:" + id, "grp:" + id, "inline"), or -1.
  int rowOfKey(const QString& key) const { return rowByKey_.value(key, -1); }
  // Asks the view to measure the rows again (a snippet arrived).
  void relayout();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  DocPageState& state_;
  std::vector<db::Document> docs_;
  std::vector<DocListItem> items_;
  QHash<QString, int> rowByKey_;
};

// What the delegate needs besides the items.
struct DocRowPaintState {
  const DocPageState* state = nullptr;
  QString hoveredKey;
  QString menuKey;  // the row whose menu is open
  // The "⋯" or "+" button under the pointer: its model row and which one.
  int hotRow = -1;
  int hotButton = 0;  // a DocRowHit
  QString lowerQuery;
  widgets::RowFades* fades = nullptr;
  std::function<qint64()> fadeClockMs;
  std::function<void()> frame;  // one more frame while a fade runs
  std::function<void(const db::Document& doc)> wantSnippet;
  // Lines of the snippet line by document, as measured for the current query and the
  // snippet read last (cleared when the query changes, dropped when a snippet is read).
  QHash<QString, int> snippetLines;
};

enum class DocRowHit { none, row, dots, headerAdd, headerMore };

class DocRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 34;
  static constexpr int kRowHeight = 36;
  static constexpr int kInlineHeight = 44;
  static constexpr int kSearchRowHeight = 58;
  static constexpr int kSnippetLine = 17;

  DocRowDelegate(const DocListModel* model, DocRowPaintState* paint, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // What a point (in the item's rectangle `rect`) hits.
  static DocRowHit hitTest(const DocListItem& item, const QRect& rect, const QPoint& pos);
  // The "⋯" button of a row or a header.
  static QRect dotsRect(const DocListItem& item, const QRect& rect);
  // The left edge of a row's content: 22 px per depth level plus 16 px.
  static int indent(int depth) { return 16 + 22 * depth; }

 private:
  void paintHeader(QPainter& p, const QRect& r, const DocListItem& it, bool dark, DocRowHit hot) const;
  void paintDocRow(QPainter& p, const QRect& r, const DocListItem& it, const db::Document& d, bool dark,
                   DocRowHit hot) const;
  void paintSearchRow(QPainter& p, const QRect& r, const DocListItem& it, const db::Document& d, bool dark,
                      DocRowHit hot) const;
  void paintBackground(QPainter& p, const QRect& r, const DocListItem& it, bool selected, bool dark) const;

  const DocListModel* model_;
  DocRowPaintState* paint_;
};

class DocListView : public QListView {
  Q_OBJECT
 public:
  // The room left below the last row when the list is scrolled to its end; a list whose
  // rows fit does not scroll for it.
  static constexpr int kBottomSpace = 16;
  using QListView::QListView;
 signals:
  void pressedAt(const QModelIndex& index, const QPoint& pos, Qt::MouseButton button);
  void hovered(const QString& key);
  // The pointer moved to `pos` (viewport coordinates); (-1, -1) when it left.
  void pointerAt(const QPoint& pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void updateGeometries() override;
};

}  // namespace app::docs
