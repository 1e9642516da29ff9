/*
 * Opens a Qt file or folder dialog for each call and answers with the chosen paths. HandleCall
 * picks the dialog kind from the method, sets the dialog up from the optional arguments, connects
 * its end to the pending result and returns while the dialog is still open. NameFilters supplies
 * the type filters for the file kinds. The dialog owns itself from then on, and the result is
 * shared by two signal handlers, of which the first to run answers.
 */
#include "host/channels/file_selector_channel.h"

#include <QFileDialog>
#include <QRegularExpression>

#include "common/channels/file_selector.h"

namespace host {

namespace file_selector_wire = vorlenta::channels::file_selector;
using engine::EncodableValue;

FileSelectorChannel::FileSelectorChannel(engine::BinaryMessenger& messenger, QWidget* owner, QObject* parent)
    : QObject(parent), owner_(owner), channel_(messenger, file_selector_wire::kChannel) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(call, std::move(result));
  });
}

// Builds one filter text per group. The label "Images (all)" with the extensions ".png", "jpg" and
// "png" gives "Images all (*.png *.jpg)": the leading dot goes, the repeated pattern is dropped
// and the label loses its parentheses. Without a label the patterns alone are the filter. Groups
// that end up with no pattern are left out.
QStringList FileSelectorChannel::NameFilters(const EncodableValue* groups) {
  QStringList filters;
  const auto* list = groups ? groups->getIf<engine::EncodableList>() : nullptr;
  if (!list) return filters;
  for (const EncodableValue& g : *list) {
    const auto* group = g.getIf<engine::EncodableMap>();
    if (!group) continue;
    QStringList patterns;
    if (const auto* exts = engine::FindArg(group, file_selector_wire::kGroupExtensions)) {
      if (const auto* extList = exts->getIf<engine::EncodableList>()) {
        for (const EncodableValue& e : *extList) {
          const auto* ext = e.getIf<std::string>();
          if (!ext) continue;
          QString text = QString::fromStdString(*ext).trimmed();
          while (text.startsWith('.')) text.remove(0, 1);
          // A filter pattern is split at blanks and parentheses end the list.
          if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("[\\s()]")))) continue;
          // A lone "*" stays as it is, since "*.*" would leave out names without a dot.
          const QString pattern = text == QLatin1String("*") ? text : QStringLiteral("*.") + text;
          if (!patterns.contains(pattern)) patterns << pattern;
        }
      }
    }
    if (patterns.isEmpty()) continue;
    QString label = QString::fromStdString(engine::GetStringArg(group, file_selector_wire::kGroupLabel, {}));
    // Qt takes the patterns from the parentheses in a filter, so the label must not bring its own.
    label.remove('(').remove(')');
    filters << (label.trimmed().isEmpty() ? patterns.join(' ') : label.trimmed() + " (" + patterns.join(' ') + ")");
  }
  return filters;
}

void FileSelectorChannel::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  enum class Kind { File, Files, Directory };
  Kind kind;
  if (call.method == file_selector_wire::kOpenFile) kind = Kind::File;
  else if (call.method == file_selector_wire::kOpenFiles) kind = Kind::Files;
  else if (call.method == file_selector_wire::kGetDirectoryPath) kind = Kind::Directory;
  else {
    result->notImplemented();
    return;
  }
  const engine::EncodableMap* args = call.argumentsMap();

  // owner_ is null once the window is gone, and the dialog then has no parent. Otherwise the
  // window deletes the dialog with itself, which leads to the destroyed handler below.
  auto* dialog = new QFileDialog(owner_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  const std::string title = engine::GetStringArg(args, file_selector_wire::kArgTitle, {});
  if (!title.empty()) dialog->setWindowTitle(QString::fromStdString(title));
  const std::string dir = engine::GetStringArg(args, file_selector_wire::kArgInitialDirectory, {});
  if (!dir.empty()) dialog->setDirectory(QString::fromStdString(dir));
  const std::string confirm = engine::GetStringArg(args, file_selector_wire::kArgConfirmButtonText, {});
  if (!confirm.empty()) dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(confirm));
  // Type groups are read only for the file kinds; a folder dialog ignores them.
  if (kind == Kind::Directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(kind == Kind::Files ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(engine::FindArg(args, file_selector_wire::kArgTypeGroups));
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
  }

  // Answered exactly once: when the dialog finishes, or as cancelled when it is
  // destroyed first (its owner went away).
  auto pending = std::make_shared<std::unique_ptr<engine::MethodResult>>(std::move(result));
  // The cancelled answer keeps the type the caller expects: an empty list for several files, null
  // for a single file or a folder.
  auto cancelled = [kind] {
    return kind == Kind::Files ? EncodableValue(engine::EncodableList{}) : EncodableValue();
  };
  connect(dialog, &QFileDialog::finished, dialog, [dialog, pending, kind, cancelled](int code) {
    if (!*pending) return;
    const QStringList chosen = dialog->selectedFiles();
    EncodableValue answer = cancelled();
    if (code == QDialog::Accepted && !chosen.isEmpty()) {
      if (kind == Kind::Files) {
        engine::EncodableList list;
        for (const QString& p : chosen) list.emplace_back(p.toStdString());
        answer = EncodableValue(std::move(list));
      } else {
        answer = EncodableValue(chosen.first().toStdString());
      }
    }
    // Emptied before answering, so that the destroyed signal, which follows when the closed dialog
    // deletes itself, finds nothing left to answer.
    std::unique_ptr<engine::MethodResult> r = std::move(*pending);
    r->success(answer);
  });
  // This handler must not touch the dialog: by the time destroyed is emitted, its QFileDialog part
  // has already been torn down.
  connect(dialog, &QObject::destroyed, [pending, cancelled] {
    if (!*pending) return;
    std::unique_ptr<engine::MethodResult> r = std::move(*pending);
    r->success(cancelled());
  });
  // Returns at once, so both connections have to be in place before it.
  dialog->open();
}

std::unique_ptr<HostChannel> CreateFileSelectorChannel(const ChannelContext& context) {
  engine::PluginRegistrar* r = context.engine ? context.engine->registrarForPlugin("file_selector") : nullptr;
  if (!r) return nullptr;
  // The channel gets no QObject parent, because the returned HostChannel owns it.
  return ownChannel(std::make_unique<FileSelectorChannel>(r->messenger(), context.window));
}

}  // namespace host
