#pragma once
// The strip above the home canvas: today's date, the announcement ticker and the
// buttons that enter and leave the board's edit mode and add a card. The bar owns none
// of the board's state: it shows the edit mode it is given and reports the user's
// requests through its signals, which the canvas carries out. A secondary press
// anywhere on the bar asks for the board's blank-area menu at the pointer.

#include <QUrl>
#include <QWidget>
#include <functional>

#include "app/core/account/public_config.h"
#include "app/widgets/frame/tap_widget.h"

namespace vorlenta {
class Clock;
}
namespace app::platform {
class AnimationSwitch;
}

namespace app::home {

class AnnouncementTicker;

struct TopBarServices {
  // The announcements and their change notices; null: no announcements.
  app::account::PublicConfig* config = nullptr;
  // Opens an announcement's link (only http, https and mailto ever reach it). Empty:
  // the desktop's handler.
  std::function<void(const QUrl&)> openUrl;
  // The date's source; null: the system clock.
  const vorlenta::Clock* clock = nullptr;
  // The app's animations switch, followed while the bar lives: while it is off, long
  // announcements are cut with an ellipsis instead of scrolling. Null: always on.
  const app::platform::AnimationSwitch* animations = nullptr;
};

// A text button of the bar: tab text in the muted colour, the strong colour and a
// rounded hover fill while hovered; 4 px of margin on its left.
class TopBarTextButton : public app::frame::TapWidget {
  Q_OBJECT
 public:
  explicit TopBarTextButton(const QString& label, QWidget* parent = nullptr);
  QString label() const { return label_; }
  QSize sizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void tapped() override { emit clicked(); }

 private:
  QString label_;
};

// The pencil button that enters edit mode: 14 × 14 inside 5 px, tinted like the text
// button's label.
class TopBarEditButton : public app::frame::TapWidget {
  Q_OBJECT
 public:
  explicit TopBarEditButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(24, 24); }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void tapped() override { emit clicked(); }
};

class HomeTopBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 34;

  explicit HomeTopBar(TopBarServices services = {}, QWidget* parent = nullptr);

  // The board's edit mode, as the page holds it.
  void setEditing(bool editing);
  bool editing() const { return editing_; }

  AnnouncementTicker* ticker() const { return ticker_; }
  QString dateText() const;
  TopBarEditButton* editButton() const { return edit_; }
  TopBarTextButton* addButton() const { return add_; }
  TopBarTextButton* doneButton() const { return done_; }

  QSize sizeHint() const override;

 signals:
  // The edit button: edit mode to the opposite of its current value.
  void editingToggleRequested(bool editing);
  // "添加新卡片": an add request without a position (the canvas centres the card).
  void addCardRequested();
  // A secondary press on the bar: the blank-area menu at this global point.
  void blankMenuRequested(QPointF globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TopBarServices services_;
  bool editing_ = false;
  AnnouncementTicker* ticker_;
  TopBarEditButton* edit_;
  TopBarTextButton* add_;
  TopBarTextButton* done_;
};

}  // namespace app::home
