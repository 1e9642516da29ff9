#pragma once
// The main window's screenshot settings page: the switch of the global screenshot
// hotkey and its key combination, shown as a chip that opens the capture dialog, over
// a card of usage hints. The values live in the preferences behind ScreenshotCapture.

#include "app/modules/screenshot/settings/screenshot_hotkey.h"
#include "app/widgets/dialogs/dialog_parts.h"

#include <QAbstractButton>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace app::screenshot {

// The hotkey switch: 40 x 22, the accent track when on.
class HotkeySwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit HotkeySwitch(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The chip that shows the key combination in its display form.
class ShortcutChip : public QWidget {
  Q_OBJECT
 public:
  explicit ShortcutChip(QWidget* parent = nullptr);
  void setShortcut(const QString& canonical);
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

class ScreenshotPage : public QWidget {
  Q_OBJECT
 public:
  // `capture` must outlive the page; a page without one shows the defaults and stores
  // nothing.
  explicit ScreenshotPage(ScreenshotCapture* capture, QWidget* parent = nullptr);

  bool enabled() const { return enabled_; }
  QString shortcut() const { return shortcut_; }
  HotkeySwitch* hotkeySwitch() const { return switch_; }
  ShortcutChip* chip() const { return chip_; }
  QWidget* shortcutRow() const { return shortcutRow_; }

  // Opens the capture dialog; a new, different combination is stored and registered.
  void changeShortcut();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void setEnabledFromSwitch(bool on);

  ScreenshotCapture* capture_;
  bool enabled_ = true;
  QString shortcut_;
  bool dialogOpen_ = false;
  HotkeySwitch* switch_ = nullptr;
  ShortcutChip* chip_ = nullptr;
  QWidget* shortcutRow_ = nullptr;
};

// The capture dialog's card: it takes the keyboard focus and answers with the pressed
// combination, or nothing on Escape or "取消".
class ShortcutCaptureDialog : public widgets::DialogCard {
  Q_OBJECT
 public:
  explicit ShortcutCaptureDialog(QWidget* parent = nullptr);
  QWidget* keyTarget() const { return content_; }

 signals:
  void done(std::optional<QString> result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* content_ = nullptr;
  bool finished_ = false;
};

// Shows the capture dialog over the window of `context` (a click outside does not
// close it).
QFuture<std::optional<QString>> showShortcutCaptureDialog(QWidget* context);

}  // namespace app::screenshot
