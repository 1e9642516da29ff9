#pragma once
// ShortcutField: the read-only field of the phrase edit dialog that records a phrase's
// global shortcut by pressing it.
//
// A tap starts a capture: "[SHORTCUT] start capture, shortcut=<input>" is logged, the
// host's global hotkeys are suspended (through the GlobalHotkeyGuard the field is given;
// none: the hotkeys stay as they are) and the field takes the focus.
// While it captures, an application-wide event filter sees every key of the window,
// whatever has the focus: Escape ends the capture and shows the input shortcut again; a
// modifier on its own does nothing; any other key-down goes through parseShortcutKey
// over the live phrases, and an accepted combination is shown and reported
// (captured()); the capture goes on, so a second combination replaces the first. While
// capturing, every key-down, key-repeat and shortcut-override is consumed; key-ups pass.
//
// A combination the screenshot hotkey holds is refused like a refusal of the system:
// refused() is emitted, nothing is shown or reported, and the capture goes on.
//
// A capture ends with Escape, the loss of the focus, the clear button, and when the
// field goes away; ending it resumes the hotkeys once, so a dialog closed in the middle
// of a capture never leaves every hotkey suspended.

#include "app/core/database/tables.h"
#include "app/modules/phrase/logic/shortcut.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;

namespace app::phrase {
class GlobalHotkeyGuard;
}

namespace app::phrase::editing {

// The recorder's view of a key event: its type, key, modifiers, label and the keyboard
// map of its key.
ShortcutKeyEvent shortcutKeyEventOf(const QKeyEvent& event);

class ShortcutField : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutField(GlobalHotkeyGuard* hotkeyGuard, QWidget* parent = nullptr);
  ~ShortcutField() override;

  // The dialog's shortcut (input update): shown unless a capture is running.
  void setShortcut(const std::optional<QString>& shortcut);
  const std::optional<QString>& shortcut() const { return shortcut_; }
  // The live phrases a capture looks for a holder among.
  void setLivePhrases(std::function<std::vector<db::Phrase>()> livePhrases) { livePhrases_ = std::move(livePhrases); }
  // The combinations that are refused (the screenshot hotkey's while it is on).
  void setRefusedShortcuts(std::function<QStringList()> refused) { refused_ = std::move(refused); }

  bool isCapturing() const { return capturing_; }
  QString text() const { return text_; }

  void startCapture();
  // Ends a running capture: resumes the hotkeys and, with restoreText, shows the input
  // shortcut again. Nothing when no capture runs.
  void exitCapture(bool restoreText = true);
  // The clear button: ends the capture without restoring, empties the text, cleared().
  void clearShortcut();

  // The clear button's place (while there is text).
  QRect clearRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void captured(const app::phrase::ShortcutCaptureResult& result);
  void cleared();
  void refused(const QString& canonical);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool handleKey(QKeyEvent* key, bool shortcutOverride);
  void applyShortcut(const ShortcutCaptureResult& result);
  void setText(const QString& text);

  QPointer<GlobalHotkeyGuard> hotkeyGuard_;
  std::optional<QString> shortcut_;
  std::function<std::vector<db::Phrase>()> livePhrases_;
  std::function<QStringList()> refused_;
  QString text_;
  bool capturing_ = false;
};

}  // namespace app::phrase::editing
