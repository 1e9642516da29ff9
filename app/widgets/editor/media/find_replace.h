#pragma once
// Find and replace in an editor: exact, case-sensitive matches inside single text blocks
// (DocumentFind), and the bar that drives it (FindReplaceBar: query, counter, previous,
// next, replacement, "替换", "全部替换", close).
//
// Matches are positions from the last scan. A replacement first checks that the text at
// the match is still the query; a match that went stale (the document was edited since
// the scan) is not replaced, the document is scanned again instead.

#include <QWidget>
#include <vector>

#include "app/core/editor/media/text_find.h"

class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;
class QPushButton;

namespace app::widgets::editor {

class DocumentFind {
 public:
  explicit DocumentFind(QTextEdit* editor) : editor_(editor) {}

  void setQuery(const QString& query);  // scans
  QString query() const { return query_; }
  void setReplacement(const QString& text) { replacement_ = text; }
  void scan();
  void clear();
  const std::vector<app::editor::TextMatch>& matches() const { return matches_; }
  int current() const { return current_; }
  QString counterText() const { return app::editor::matchCounterText(current_, int(matches_.size())); }

  void select(int index);
  void next();
  void previous();
  // Each replacement is its own undo step; the replacement text carries no style.
  void replaceCurrent();
  void replaceAll();

 private:
  bool replaceOne(const app::editor::TextMatch& match);
  QTextEdit* editor_;
  QString query_;
  QString replacement_;
  std::vector<app::editor::TextMatch> matches_;  // `block` is the block number
  int current_ = -1;
};

class FindReplaceBar : public QWidget {
  Q_OBJECT
 public:
  explicit FindReplaceBar(QTextEdit* editor, QWidget* parent = nullptr);
  DocumentFind& find() { return find_; }
  QLineEdit* queryField() const { return query_; }
  QLineEdit* replacementField() const { return replacement_; }
  QLabel* counter() const { return counter_; }
  // Shows the bar with the old texts; the counter reads "无结果" until a search.
  void open();

 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void refresh();
  DocumentFind find_;
  QLineEdit* query_ = nullptr;
  QLineEdit* replacement_ = nullptr;
  QLabel* counter_ = nullptr;
};

}  // namespace app::widgets::editor
