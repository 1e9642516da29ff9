/*
 * Builds the form rows for a task that starts a program and writes the user's choices into the
 * editor session. Values flow one way: buildRows() reads the session, the handlers change it
 * through change(), and changed() then asks for new rows. The rows hold no state of their own, so
 * whatever must survive a rebuild belongs in the session.
 */
#include "app/modules/alarm/editing/program_field.h"

#include "app/modules/alarm/editing/editor_form_controls.h"
#include "app/modules/alarm/editing/task_editor_session.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include "common/futures.h"

namespace app::alarm::editing {

ProgramField::ProgramField(TaskEditorSession* session, Services services, QObject* parent)
    : QObject(parent), session_(session), services_(std::move(services)) {}

// Returns a widget without a parent, so the caller has to put it into a layout or own it.
QWidget* ProgramField::buildRows(bool dark, int fieldWidth) {
  const auto& v = session_->values();
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  auto* path = new QLabel;
  path->setObjectName(QStringLiteral("pathBox"));
  path->setFixedHeight(34);
  path->setTextFormat(Qt::PlainText);
  const bool has = v.execPath && !v.execPath->isEmpty();
  // `hint` and `missing` exclude each other here: `hint` marks an empty path, `missing` a stored
  // path whose file is gone.
  path->setProperty("hint", !has);
  const QString shown = has ? *v.execPath : QStringLiteral("请选择你要定时执行的程序");
  // Cutting in the middle keeps both the drive and the file name readable; the tooltip carries the
  // full text.
  path->setText(path->fontMetrics().elidedText(shown, Qt::ElideMiddle, fieldWidth - 60));
  path->setToolTip(shown);
  if (has && !programPathExists(v.execPath)) path->setProperty("missing", true);
  path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* plus = plusButton(QStringLiteral("选择程序"), dark, nullptr);
  connect(plus, &QToolButton::clicked, this, &ProgramField::pickProgram);
  col->addWidget(hbox(nullptr, {path, plus}));

  auto* caption = new QLabel(QStringLiteral("运行方式"));
  caption->setObjectName(QStringLiteral("label"));
  col->addWidget(caption);
  // Takes back 8 of the column's 12 pixel spacing so that the caption sits close to its chips.
  col->addSpacing(-8);
  auto* modes = new QWidget;
  auto* ml = new QHBoxLayout(modes);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(4);
  for (const auto& [value, label] : runModes()) {
    auto* chip = new QToolButton;
    chip->setObjectName(QStringLiteral("chip"));
    const bool on = v.exec.runMode == value;
    chip->setProperty("selected", on);
    chip->setText((on ? QStringLiteral("◉ ") : QStringLiteral("○ ")) + label);
    chip->setFixedHeight(30);
    connect(chip, &QToolButton::clicked, this, [this, value = value] {
      // A click on the active mode changes nothing and spares a rebuild.
      if (session_->values().exec.runMode == value) return;
      session_->change(kExec, [&](TaskEditorValues& v) { v.exec.runMode = value; });
      emit changed();
    });
    ml->addWidget(chip);
  }
  if (v.exec.runMode == QLatin1String("custom")) {
    auto* argsField = new QLineEdit(v.exec.args);
    argsField->setPlaceholderText(QStringLiteral("如 -minimize"));
    argsField->setFixedHeight(30);
    // Emits no changed(): a rebuild at each keystroke would replace the field being typed in.
    connect(argsField, &QLineEdit::textEdited, this, [this](const QString& t) {
      session_->change(kExec, [&](TaskEditorValues& v) { v.exec.args = t.trimmed(); });
    });
    ml->addWidget(argsField, 1);
  } else {
    ml->addStretch(1);
  }
  col->addWidget(modes);
  return box;
}

void ProgramField::pickProgram() {
  const auto file = services_.pickFile(QStringLiteral("可执行程序"),
                                       {QStringLiteral("exe"), QStringLiteral("bat"), QStringLiteral("cmd"),
                                        QStringLiteral("com")});
  if (!file) return;
  if (!programPathExists(file)) return;  // only a file that exists can be chosen
  // The name may arrive after the editor has closed, so the callback checks this pointer before
  // touching the session.
  QPointer<ProgramField> self(this);
  auto apply = [self, path = *file](const std::optional<QString>& name) {
    if (!self) return;
    // Path and name are stored in one change, after the lookup, so the session doesn't hold a new
    // path with the previous program's name.
    self->session_->change(kExec, [&](TaskEditorValues& v) {
      v.execPath = path;
      v.exec.displayName = name;
    });
    emit self->changed();
  };
  if (services_.resolveExecDisplayName) {
    services_.resolveExecDisplayName(*file) | vorlenta::futures::then(this, apply);
  } else {
    apply(std::nullopt);
  }
}

}  // namespace app::alarm::editing
