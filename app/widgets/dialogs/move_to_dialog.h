#pragma once
// The move-to picker: a title naming what is moved, a search field, the tree of
// categories and their nested groups, and "取消" / "确定" ("确定" only once a target
// is picked). showMoveToDialog opens it over the caller's window; the future holds the
// picked target, or nothing when cancelled.

#include <QFuture>
#include <QHash>
#include <QScrollArea>
#include <functional>
#include <optional>

#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/dialogs/move_to_tree.h"

class QVariantAnimation;

namespace app::widgets {

// Height of the dialog's content for a screen of the given height: 0.7 x height − 130,
// kept within 240 … 800.
qreal moveToContentHeight(qreal screenHeight);

class MoveTreeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 36;

  explicit MoveTreeView(MoveToState& state, QWidget* parent = nullptr);
  // Rebuilds the rows from the state (after a change of the search).
  void refresh();
  const std::vector<MoveRow>& rows() const { return rows_; }
  // Where a row and its arrow are, in view coordinates (for tests).
  QRect rowRect(int index) const;
  QRect arrowRect(int index) const;

  QSize sizeHint() const override;

 signals:
  void pickedChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int rowAt(QPoint pos) const;
  void toggleAnimated(const QString& id);
  // Turns the arrow of `id` from `from` to `to` (0: right, 1: down) over kTurnMs.
  void animateTurn(const QString& id, qreal from, qreal to);
  qreal turnOf(const MoveRow& row) const;

  MoveToState& state_;
  std::vector<MoveRow> rows_;
  int pressed_ = -1;
  bool pressedArrow_ = false;
  int hovered_ = -1;
  QHash<QString, qreal> turns_;  // arrow turns while they animate (0: right, 1: down)
};

class MoveToDialog : public DialogCard {
  Q_OBJECT
 public:
  MoveToDialog(MoveToInput input, qreal contentHeight, QWidget* parent = nullptr);

  MoveToState& state() { return state_; }
  MoveTreeView* tree() const { return tree_; }
  DialogTextField* searchField() const { return search_; }
  QWidget* emptyText() const { return empty_; }
  DialogButton* confirmButton() const { return confirm_; }
  DialogButton* cancelButton() const { return cancel_; }
  // Makes the content shorter (down to its least height) so that the dialog is at most
  // `height` high; a dialog that is no higher keeps its size.
  void fitHeight(int height);

 signals:
  void done(std::optional<app::widgets::MoveTarget> target);

 private:
  void refresh();

  MoveToState state_;
  QWidget* content_ = nullptr;
  DialogTextField* search_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  MoveTreeView* tree_ = nullptr;
  QWidget* empty_ = nullptr;
  DialogButton* cancel_ = nullptr;
  DialogButton* confirm_ = nullptr;
};

// Whether a click outside the picker closes it (without a target).
enum class OutsideClick { staysOpen, closes };

// Opens the picker over the window of `context`.
QFuture<std::optional<MoveTarget>> showMoveToDialog(QWidget* context, MoveToInput input,
                                                    OutsideClick outside = OutsideClick::staysOpen);

}  // namespace app::widgets
