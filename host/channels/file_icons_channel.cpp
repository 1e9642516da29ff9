/*
 * Answers questions about files by passing their paths to the platform's shell items. The
 * constructor routes each channel call to the static HandleCall, which reads the arguments, asks
 * the shell items and answers before it returns. The list methods share readPaths, and both icon
 * methods turn their PNG text into a value through iconValue.
 */
#include "host/channels/file_icons_channel.h"

#include "common/channels/file_icons.h"

namespace host {
namespace {

namespace file_icons_wire = vorlenta::channels::file_icons;
using engine::EncodableList;
using engine::EncodableValue;

// The "paths" list; an element that is not text is the empty path.
std::vector<std::string> readPaths(const engine::EncodableMap* args) {
  // Positions are kept, because the caller matches answers to paths by index: ["a", 5, "b"] is
  // read as "a", "", "b". A missing or mistyped list gives no paths.
  std::vector<std::string> paths;
  const EncodableValue* value = engine::FindArg(args, file_icons_wire::kArgPaths);
  const auto* list = value ? value->getIf<EncodableList>() : nullptr;
  if (!list) return paths;
  paths.reserve(list->size());
  for (const EncodableValue& element : *list) {
    const auto* text = element.getIf<std::string>();
    paths.push_back(text ? *text : std::string());
  }
  return paths;
}

// An icon that could not be had is answered as null, not as empty text.
EncodableValue iconValue(std::string png) { return png.empty() ? EncodableValue() : EncodableValue(std::move(png)); }

}  // namespace

FileIconService::FileIconService(engine::BinaryMessenger& messenger, platform::ShellItems& items, QObject* parent)
    : QObject(parent), channel_(messenger, file_icons_wire::kChannel) {
  // The handler captures the shell items and not this object, so the reference must stay valid as
  // long as the channel can deliver calls.
  channel_.setMethodCallHandler([&items](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(items, call, std::move(result));
  });
}

void FileIconService::HandleCall(platform::ShellItems& items, const engine::MethodCall& call,
                                 std::unique_ptr<engine::MethodResult> result) {
  const engine::EncodableMap* args = call.argumentsMap();
  // "displayPx" is accepted but changes nothing: every icon has the one size.
  if (call.method == file_icons_wire::kGetIcon) {
    const std::string path = engine::GetStringArg(args, file_icons_wire::kArgPath, {});
    if (path.empty()) {
      result->error(file_icons_wire::kErrorBadArgs, file_icons_wire::kErrorPathRequired);
      return;
    }
    // front() relies on icons() giving one entry for the one path; an empty result here would be
    // undefined behaviour.
    result->success(iconValue(std::move(items.icons({path}).front())));
    return;
  }
  if (call.method == file_icons_wire::kGetIcons) {
    EncodableList out;
    for (std::string& png : items.icons(readPaths(args))) out.push_back(iconValue(std::move(png)));
    result->success(EncodableValue(std::move(out)));
    return;
  }
  if (call.method == file_icons_wire::kGetDisplayNames) {
    EncodableList out;
    for (std::string& name : items.displayNames(readPaths(args))) out.emplace_back(std::move(name));
    result->success(EncodableValue(std::move(out)));
    return;
  }
  if (call.method == file_icons_wire::kGetHidden) {
    EncodableList out;
    for (bool hidden : items.hidden(readPaths(args))) out.emplace_back(hidden);
    result->success(EncodableValue(std::move(out)));
    return;
  }
  result->notImplemented();
}

}  // namespace host
