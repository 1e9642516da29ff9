#pragma once
// The top-right menu of the main window's title bar ("系统设置", "检查更新", "建议反馈",
// "关于", and "退出" where no tray offers it), opened under the menu button, and the
// about dialog.

#include <QFuture>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include "app/modules/settings/settings_services.h"
#include "app/modules/settings/settings_texts.h"
#include "app/widgets/dialogs/dialog_parts.h"

namespace app::settings {

struct TopRightMenuEntry {
  const char* label;
  const char* value;
};

inline constexpr std::array<TopRightMenuEntry, 4> kTopRightMenuEntries{{
    {texts::kMenuSettings, "settings"},
    {texts::kMenuUpdate, "update"},
    {texts::kMenuFeedback, "feedback"},
    {texts::kMenuAbout, "about"},
}};
// The last entry while no tray shows the program's icon: the tray menu's quit.
inline constexpr TopRightMenuEntry kTopRightMenuQuitEntry{texts::kMenuQuit, "quit"};

inline constexpr int kTopRightMenuWidth = 100;
inline constexpr int kTopRightMenuRowHeight = 30;
inline constexpr int kTopRightMenuMinHeight = 128;
// The menu's padding above the first and below the last row.
inline constexpr int kTopRightMenuPadding = 8;
// The closest the menu comes to the overlay's edges.
inline constexpr int kTopRightMenuEdge = 8;

// A menu position as distances from the overlay's left, top, right and bottom edges.
struct MenuRelativeRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const MenuRelativeRect&, const MenuRelativeRect&) = default;
};

// Where the menu opens for a button at `button` (overlay coordinates) in an overlay
// `overlayWidth` wide: just below the button, its left edge on the button's, or its
// right edge on the button's when a left-aligned menu would come closer than 8 px to
// the overlay's right edge.
MenuRelativeRect menuRectFor(const QRect& button, int overlayWidth);
// menuRectFor of a button in its window; all zero when the button or its window is
// not laid out.
MenuRelativeRect menuRect(const QWidget* button);
// The top-left corner of a menu of `menu` size at `rect` in an overlay of `overlay`
// size: right-aligned when the left distance is the larger, otherwise at the left
// distance; kept 8 px inside the overlay.
QPoint menuTopLeft(const MenuRelativeRect& rect, const QSize& overlay, const QSize& menu);
// The menu's largest height on a screen `screenHeight` high: 70 % of it, at least 128.
int menuMaxHeight(int screenHeight);

// The menu over the whole window: a press outside its panel or Escape dismisses it.
class TopRightMenu : public QWidget {
  Q_OBJECT
 public:
  // Opens under `button`, in `button`'s window; `withQuit` adds the quit entry.
  explicit TopRightMenu(QWidget* button, bool withQuit = false);
  QWidget* panel() const { return panel_; }
  // The row of an entry value ("settings", "update", "feedback", "about", "quit").
  QWidget* row(const QString& value) const;
  // Closes the menu with the chosen value, or none for a dismissal; once.
  void finish(std::optional<QString> value);

 signals:
  void done(std::optional<QString> value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QPointer<QWidget> button_;
  QWidget* panel_ = nullptr;
  bool finished_ = false;
};

// Opens the menu under `button` and answers the chosen value (none when dismissed).
QFuture<std::optional<QString>> openTopRightMenu(QWidget* button, TopRightMenu** shown = nullptr,
                                                 bool withQuit = false);

// Whether the menu offers "退出": no tray shows the program's icon and the services
// can quit.
bool offersQuit(const SettingsServices& services);

// Opens the menu under `button`; a chosen entry opens its dialog, "退出" quits.
// Completes when the menu is closed and, after a choice, when the dialog it opened is
// closed.
QFuture<void> showTopRightMenu(QWidget* button, const SettingsServices& services);

// The about dialog: the running version and the product website; "关闭" closes it.
class AboutDialog : public widgets::DialogCard {
  Q_OBJECT
 public:
  AboutDialog(const SettingsServices& services, QWidget* parent);
  QWidget* link() const { return link_; }
  widgets::DialogButton* closeButton() const { return close_; }

 signals:
  void done(std::optional<bool> closed);

 private:
  QWidget* link_;
  widgets::DialogButton* close_;
};

QFuture<void> showAppAboutDialog(QWidget* context, const SettingsServices& services, AboutDialog** shown = nullptr);

}  // namespace app::settings
