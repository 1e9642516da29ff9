/*
 * Asks the user for a save path and answers it as UTF-8 text. HandleMethodCall shortens the
 * suggested name, runs the dialog function given at construction and answers once that function
 * returns.
 */
#include "host/channels/save_image_channel.h"

#include <QFileDialog>

#include "common/channels/save_image.h"

namespace host {

namespace save_image_wire = vorlenta::channels::save_image;
using engine::EncodableValue;

void SaveImageService::HandleMethodCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  if (call.method != save_image_wire::kPickSavePath) {
    result->notImplemented();
    return;
  }
  const std::string name = engine::GetStringArg(call.argumentsMap(), save_image_wire::kArgSuggestedName, save_image_wire::kDefaultName);
  const QString chosen = dialog_ ? dialog_(owner_.data(), SuggestedFileName(name)) : QString();
  // Cancelling is a success with empty text, not null or an error; a service without a dialog
  // function answers the same.
  result->success(EncodableValue(chosen.isEmpty() ? std::string() : engine::WideToUtf8(chosen)));
}

// A name of 300 units is cut to 259, or to 258 when the last unit kept is the first half of a
// surrogate pair.
QString SaveImageService::SuggestedFileName(const std::string& utf8) {
  QString name = engine::Utf8ToWide(utf8);
  if (name.size() > kMaxSuggestedNameUnits) {
    name.truncate(kMaxSuggestedNameUnits);
    // Half of a character that did not fit is dropped with it.
    if (name.back().isHighSurrogate()) name.chop(1);
  }
  return name;
}

QString SaveImageService::ShowSaveDialog(QWidget* owner, const QString& suggestedName) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // "*" and not "*.*": names without a dot are files too.
  dialog.setNameFilter(QStringLiteral("所有文件 (*)"));
  if (!suggestedName.isEmpty()) dialog.selectFile(suggestedName);
  // exec() blocks in a nested event loop until the dialog closes.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

std::unique_ptr<HostChannel> CreateSaveImageChannel(const ChannelContext& context) {
  // The handler's captured copy keeps the service alive for as long as the handler exists.
  auto service = std::make_shared<SaveImageService>(context.window);
  return handlerChannel(context.messenger, save_image_wire::kChannel,
                        [service](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
                          service->HandleMethodCall(call, std::move(r));
                        });
}

}  // namespace host
