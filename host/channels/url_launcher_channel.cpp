/*
 * Checks and opens addresses for the app. Both methods put the text argument through ParseUrl,
 * whose empty URL stands for anything unusable, so a missing argument, a malformed address and one
 * without a scheme all end in the answer false. Nothing is kept between calls, so the handler is a
 * static function.
 */
#include "host/channels/url_launcher_channel.h"

#include <QDesktopServices>
#include <QUrl>

#include "common/channels/url_launcher.h"
#include "host/native_log.h"

namespace host {

namespace url_launcher_wire = vorlenta::channels::url_launcher;

UrlLauncherChannel::UrlLauncherChannel(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), channel_(messenger, url_launcher_wire::kChannel) {
  channel_.setMethodCallHandler(&UrlLauncherChannel::HandleCall);
}

QUrl UrlLauncherChannel::ParseUrl(const std::string& text) {
  if (text.empty()) return {};
  // Strict mode refuses malformed text instead of repairing it. A relative text such as
  // "docs/page" can still be valid, so the scheme is checked as well.
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return {};
  return url;
}

void UrlLauncherChannel::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const engine::EncodableMap* args = call.argumentsMap();
  if (call.method == url_launcher_wire::kCanLaunch) {
    // Judges the address alone; the desktop is not asked for a handler.
    result->success(engine::EncodableValue(!ParseUrl(engine::GetStringArg(args, url_launcher_wire::kArgUrl, {})).isEmpty()));
    return;
  }
  if (call.method == url_launcher_wire::kLaunch) {
    const QUrl url = ParseUrl(engine::GetStringArg(args, url_launcher_wire::kArgUrl, {}));
    bool ok = false;
    if (!url.isEmpty()) {
      ok = QDesktopServices::openUrl(url);
      if (!ok) NativeLog("[SYS] url launch failed: scheme %s", url.scheme().toUtf8().constData());
    }
    result->success(engine::EncodableValue(ok));
    return;
  }
  result->notImplemented();
}

std::unique_ptr<HostChannel> CreateUrlLauncherChannel(const ChannelContext& context) {
  engine::PluginRegistrar* r = context.engine ? context.engine->registrarForPlugin("url_launcher") : nullptr;
  if (!r) return nullptr;
  return ownChannel(std::make_unique<UrlLauncherChannel>(r->messenger()));
}

}  // namespace host
