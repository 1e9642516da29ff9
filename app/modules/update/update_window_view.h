#pragma once
// The update window's content, in the program's scheme (the application palette, which
// the main engine keeps in the app's theme) from its first frame and across a switch:
// a panel (radius 12, 16 inside) over a transparent window with the logo and the mode's
// title, the new and
// the running version (not in the "failed" form), the mode's message (up to 3 lines),
// the change log (up to 6 lines; not in the "failed" form) and two buttons, each of
// which calls its method on the window's channel.

#include <QString>
#include <QWidget>
#include <functional>

#include "app/modules/update/update_window_mode.h"
#include "app/widgets/theme/theme_colors.h"

class QPushButton;

namespace app::update {

struct UpdateWindowData {
  UpdateWindowMode mode = UpdateWindowMode::ready;
  QString version;
  QString currentVersion;
  QString changelog;  // trimmed
  int64_t windowId = 0;
};

class UpdateWindowView : public QWidget {
  Q_OBJECT
 public:
  // `call` sends a method of the window's channel.
  UpdateWindowView(const UpdateWindowData& data, std::function<void(const QString& method)> call,
                   QWidget* parent = nullptr);

  QPushButton* secondaryButton() const { return secondary_; }
  QPushButton* primaryButton() const { return primary_; }
  // The texts shown, top to bottom (title, lines, message, change log).
  QStringList texts() const;
  // The scheme shown.
  widgets::Brightness brightness() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followApplicationPalette();

  widgets::Brightness brightness_ = widgets::Brightness::light;
  QPushButton* secondary_;
  QPushButton* primary_;
};

}  // namespace app::update
