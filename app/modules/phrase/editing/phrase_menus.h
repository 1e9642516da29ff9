#pragma once
// The small controls the phrase dialogs share: the chip of the edit dialog's row (a
// glyph, an optional cut name and an optional clear mark), and the popup menus of the
// dialogs (rows 30 px high: an optional leading glyph or text, the text on one line,
// the accent check mark on the current row), opened under an anchor in the popup list
// of the anchor's window.

#include "app/widgets/controls/category_glyph.h"

#include <QAbstractButton>
#include <QFuture>
#include <QList>
#include <QVariant>

#include <optional>

namespace app::phrase::editing {

// Makes the bundled icons (":/assets/icons/group.svg") available.
void ensureEditingIcons();

class PhraseChip : public QAbstractButton {
  Q_OBJECT

 public:
  struct Look {
    bool selected = false;
    QString text;
    QString assetIcon;  // an SVG drawn at 15.6 px; empty: the category glyph below
    std::optional<QString> icon;
    std::optional<QString> categoryId;
    bool clearable = false;
  };
  explicit PhraseChip(QWidget* parent = nullptr);
  void setLook(Look look);
  const Look& look() const { return look_; }
  QRect clearRect() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void tapped(QWidget* chip);
  void clearTapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Look look_;
};

struct PhraseMenuItem {
  QVariant value;
  QString text;
  bool current = false;
  std::optional<widgets::CategoryGlyph::Options> glyph;  // a leading glyph
  QString leadingText;                                   // a leading emoji, 14 px
};

// One menu row (also the rows of the move dialog); clicked() when chosen.
QAbstractButton* phraseMenuRow(const PhraseMenuItem& item, QWidget* parent = nullptr);

// The menu under `anchor`, exactly `width` wide and at most menuMaxHeightBelow (the window's
// room under it) high
// (scrolling beyond); the chosen row's value, or null when it closes otherwise. Nothing opens (null) without items.
QFuture<QVariant> showPhraseMenu(QWidget* anchor, const QList<PhraseMenuItem>& items, int width);

// The rows of the newest menu open in the window of `anchor` (tests).
QList<QAbstractButton*> openPhraseMenuRows(QWidget* anchor);

}  // namespace app::phrase::editing
