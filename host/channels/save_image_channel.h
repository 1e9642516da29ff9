#pragma once
// "vorlenta/saveImage" on the main engine (common/channels/save_image.h): asks for a
// target path in the save dialog, owned by the main window; the app writes the file.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"

namespace host {

class SaveImageService {
 public:
  // Shows the dialog with a suggested file name; the chosen path, or "" when cancelled.
  using Dialog = std::function<QString(QWidget* owner, const QString& suggestedName)>;

  explicit SaveImageService(QWidget* owner, Dialog dialog = &ShowSaveDialog) : owner_(owner), dialog_(std::move(dialog)) {}

  void HandleMethodCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  // The dialog's file name is at most this many UTF-16 units long.
  static constexpr qsizetype kMaxSuggestedNameUnits = 259;
  // The suggested name as the dialog gets it: cut to kMaxSuggestedNameUnits.
  static QString SuggestedFileName(const std::string& utf8);

  // The system's dialog: one filter "所有文件 (*)", overwrite confirmation, existing
  // folders only.
  static QString ShowSaveDialog(QWidget* owner, const QString& suggestedName);

 private:
  QPointer<QWidget> owner_;
  Dialog dialog_;
};

// "vorlenta/saveImage" on the engine; its dialog belongs to the context's window.
std::unique_ptr<HostChannel> CreateSaveImageChannel(const ChannelContext& context);

}  // namespace host
