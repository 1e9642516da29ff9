#pragma once
// The program field of the task editor ("sys_exec"): the chosen program's path with
// the "选择程序" button, and the run mode with its custom arguments. The field lives as
// long as the editor; the form builds its rows anew on every rebuild.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace app::alarm::editing {

class TaskEditorSession;

class ProgramField : public QObject {
  Q_OBJECT

 public:
  struct Services {
    // Open-file dialog: (label, extensions) → the chosen path.
    std::function<std::optional<QString>(const QString& label, const QStringList& extensions)> pickFile;
    // The display name of a chosen program; none: no name is stored.
    std::function<QFuture<std::optional<QString>>(const QString& path)> resolveExecDisplayName;
  };

  ProgramField(TaskEditorSession* session, Services services, QObject* parent);

  // The rows of the form, `fieldWidth` wide.
  QWidget* buildRows(bool dark, int fieldWidth);
  // The file dialog; only a file that exists is taken, with its display name.
  void pickProgram();

 signals:
  // The program or its run mode changed: the form is rebuilt.
  void changed();

 private:
  TaskEditorSession* session_;
  Services services_;
};

}  // namespace app::alarm::editing
