#pragma once
// File selector served to the main engine (common/channels/file_selector.h): Qt's
// own (non-native) open-file and folder dialogs, window-modal over the main window.
// The dialog runs without a nested event loop; the call is answered when it closes
// (null or an empty list when cancelled, also when the window goes away first).

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"

class QWidget;

namespace host {

class FileSelectorChannel : public QObject {
 public:
  FileSelectorChannel(engine::BinaryMessenger& messenger, QWidget* owner, QObject* parent = nullptr);

  // Name filters of the type groups ("图片 (*.png *.jpg)"); empty when no group has
  // an extension (every file is offered then).
  static QStringList NameFilters(const engine::EncodableValue* groups);

  void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 private:
  QPointer<QWidget> owner_;
  engine::MethodChannel channel_;
};

// The file-selector plugin on the engine's registrar "file_selector" (its dialogs
// belong to the context's window); none without an engine.
std::unique_ptr<HostChannel> CreateFileSelectorChannel(const ChannelContext& context);

}  // namespace host
