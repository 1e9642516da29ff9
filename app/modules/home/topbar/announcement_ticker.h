#pragma once
// The rotating announcements of the server's public configuration: one announcement at
// a time, each for its own seconds (5 when not positive), then the next, round and
// round. A configuration change starts again at the first announcement. Takes no space
// while there is none. A click opens the announcement's link when it is an http, https
// or mailto address; other links leave the announcement unclickable.

#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/core/account/public_config.h"

namespace app::home {

class MarqueeText;

class AnnouncementTicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 300;

  // `config` may be null (then only setAnnouncements feeds the ticker). `openUrl`
  // empty: the desktop's handler (QDesktopServices).
  AnnouncementTicker(app::account::PublicConfig* config, std::function<void(const QUrl&)> openUrl,
                     QWidget* parent = nullptr);

  // What a configuration change does: back to the first announcement of `list`.
  void setAnnouncements(std::vector<app::account::Announcement> list);
  void setAnimationsEnabled(bool enabled);

  int index() const { return index_; }
  const std::vector<app::account::Announcement>& announcements() const { return list_; }
  // The running timer's delay (ms), or -1 when none runs.
  int pendingDelayMs() const { return timer_.isActive() ? timer_.interval() : -1; }
  // What the timer does when it fires: the next announcement, then its own timer.
  void showNext();
  MarqueeText* marquee() const { return marquee_; }
  bool clickable() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void changed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void schedule();
  void rebuild();

  app::account::PublicConfig* config_;
  std::function<void(const QUrl&)> openUrl_;
  std::vector<app::account::Announcement> list_;
  int index_ = 0;
  QTimer timer_;
  MarqueeText* marquee_ = nullptr;
  bool animationsEnabled_ = true;
};

}  // namespace app::home
