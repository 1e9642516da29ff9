#pragma once
// The one emoji picker of the app: a panel with a tab of recently used emojis and a tab
// per category of the emoji table, a preview cell filled by "随机", and on request a
// "清除" entry. It opens as a centred dialog or as a popup anchored at a control.
//
//   auto* body = new EmojiPickerBody(recent, std::nullopt, true, parent);   // a panel
//   connect(body, &EmojiPickerBody::picked, ...);
//   showEmojiPicker(context, popups, recent, {anchor, alignRight, showClear})
//        | futures::then(context, [](std::optional<EmojiPick> pick) { ... });        // opened picker

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/widgets/editor/emoji_picker/emoji_panel_metrics.h"
#include "common/futures.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QAbstractButton;

namespace vorlenta {
class Clock;
}
namespace app::emoji {
class RecentEmojiStore;
}
namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

// The emojis as a scrolling grid of painted cells (only the visible ones are drawn).
class EmojiGrid : public QWidget {
  Q_OBJECT
 public:
  explicit EmojiGrid(QWidget* parent = nullptr);
  void setEmojis(QStringList emojis);
  const QStringList& emojis() const { return emojis_; }
  EmojiGridGeometry geometryForWidth() const { return {qreal(width()), int(emojis_.size())}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void emojiTapped(const QString& emoji);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QStringList emojis_;
  int hovered_ = -1;
};

class EmojiPickerBody : public QWidget {
  Q_OBJECT
 public:
  // `recent` may be null (no recent list: the tab stays empty and picks are not
  // recorded); `width` none stands for 460. `clock` draws "随机" (the system clock when
  // null).
  EmojiPickerBody(app::emoji::RecentEmojiStore* recent, std::optional<qreal> width, bool showClear,
                  QWidget* parent = nullptr, const vorlenta::Clock* clock = nullptr);

  QString currentTab() const { return currentTab_; }
  void setCurrentTab(const QString& key);
  std::optional<QString> preview() const { return preview_; }
  qreal panelWidth() const { return width_; }

  // Parts, for tests and screenshots.
  QAbstractButton* tabButton(int index) const { return tabs_.at(index); }
  QAbstractButton* previewCell() const { return previewCell_; }
  QAbstractButton* randomButton() const { return random_; }
  QAbstractButton* clearButton() const { return clear_; }  // null without the clear entry
  EmojiGrid* grid() const { return grid_; }
  QLabel* emptyCaption() const { return emptyCaption_; }
  // Whether the content shows the grid (not the "暂无最近使用" caption).
  bool showsGrid() const;

  // A cell (or the preview) was chosen: records it as used and reports it.
  void pickEmoji(const QString& emoji);

 signals:
  void picked(const app::widgets::editor::EmojiPick& pick);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void fillContent();
  void drawRandom();
  void restyle();

  app::emoji::RecentEmojiStore* recent_;
  const vorlenta::Clock* clock_;
  qreal width_;
  QString currentTab_;
  std::optional<QString> preview_;
  QList<QAbstractButton*> tabs_;
  QStackedWidget* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  EmojiGrid* grid_ = nullptr;
  QLabel* emptyCaption_ = nullptr;
  QAbstractButton* previewCell_ = nullptr;
  QAbstractButton* random_ = nullptr;
  QAbstractButton* clear_ = nullptr;
};

struct EmojiPickerPlacement {
  QWidget* anchor = nullptr;  // none: a centred modal dialog (460 × 420)
  bool alignRight = false;    // anchored: the panel's right edge on the anchor's
  bool showClear = true;
};

// Opens the picker over `context`'s window and answers the pick, or none when it was
// closed without one (a press outside, Escape, the popup removed). An anchored picker
// needs `popups` (the page's popup list); without one it opens as the dialog.
QFuture<std::optional<EmojiPick>> showEmojiPicker(QWidget* context, AnchoredPopupStore* popups,
                                                  app::emoji::RecentEmojiStore* recent,
                                                  EmojiPickerPlacement placement = {});

// The open picker dialog (or the body of the open anchored picker), for tests.
EmojiPickerBody* openEmojiPickerBody(QWidget* context);

}  // namespace app::widgets::editor
