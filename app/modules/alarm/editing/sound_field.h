#pragma once
// The sound field of the task editor: the sound's select box with its picker ("无（静音）",
// "默认声音", the custom sounds with their delete buttons, "添加自定义音频…"), the
// preview button and the repeat count. The field lives as long as the editor: the form
// builds its row anew on every rebuild, and a running preview goes on across them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace app::alarm::editing {

class TaskEditorSession;

class SoundField : public QObject {
  Q_OBJECT

 public:
  struct Services {
    std::function<void(const QString& source)> playPreview;
    std::function<void()> stopPreview;
    // Open-file dialog: (label, extensions) → the chosen path.
    std::function<std::optional<QString>(const QString& label, const QStringList& extensions)> pickFile;
    // The width of the menu of a select box.
    std::function<int(const QWidget* field)> menuWidth;
  };

  // `owner` (the editor) parents the field and the hint of a refused file.
  SoundField(TaskEditorSession* session, Services services, QWidget* owner);

  // The row of the form: the sound, the preview button and the repeat count.
  QWidget* buildRow(bool dark);
  bool previewing() const { return previewing_; }
  // The file dialog and the copy (a refused file shows the hint and changes nothing).
  void addCustomSound();
  void togglePreview();
  void stopPreview();

 signals:
  // The sound or the preview changed: the form is rebuilt.
  void changed();

 private:
  void pickSound(QWidget* anchor);

  TaskEditorSession* session_;
  Services services_;
  QWidget* owner_;
  bool previewing_ = false;
};

}  // namespace app::alarm::editing
