#pragma once
// URL launcher served to the main engine (common/channels/url_launcher.h): opens an
// address with the desktop's handler for its scheme (xdg-open on Linux).

#include <QObject>
#include <memory>
#include <string>

#include "engine/method_channel.h"
#include "host/host_channel.h"

class QUrl;

namespace host {

class UrlLauncherChannel : public QObject {
 public:
  UrlLauncherChannel(engine::BinaryMessenger& messenger, QObject* parent = nullptr);

  // The address as a URL when it is well formed and has a scheme; empty otherwise.
  static QUrl ParseUrl(const std::string& text);

  static void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

 private:
  engine::MethodChannel channel_;
};

// The URL-launcher plugin on the engine's registrar "url_launcher"; none without an
// engine.
std::unique_ptr<HostChannel> CreateUrlLauncherChannel(const ChannelContext& context);

}  // namespace host
