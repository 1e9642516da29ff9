/*
 * Turns method calls from the annotate page into actions of the AnnotateActions interface and
 * gives each call one answer. HandleAnnotateCall tests the method names in two groups: first those
 * that work without a picture, then, behind a check for a byte list, those that deliver a PNG.
 * HandleBootstrapCall answers the single start-up query. The rest builds the font list that the
 * host hands back through ListSystemFonts. No state is kept here, so the effect of a call depends
 * on the host and on the order of action, answer and Hide in its branch.
 */
#include "host/capture/annotate_channel.h"

#include <QFontDatabase>
#include <algorithm>
#include <set>

#include "common/channels/annotate.h"
#include "host/native_log.h"

namespace host::capture {

namespace annotate_wire = vorlenta::channels::annotate;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

void HandleAnnotateCall(AnnotateActions& host, const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult> result) {
  const std::string& m = call.method;
  const EncodableValue& arg = call.arguments;
  if (m == annotate_wire::kReady) {
    host.OnReady();
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kPinToolbarState) {
    if (const auto* state = arg.getIf<EncodableMap>()) host.RelayPinToolbarState(*state);
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kOverlayReady) {
    host.ShowOverlay();
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kAnnotateReady) {
    NativeLog("[ANNOTATE] annotate page ready");
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kCaptureCancelled) {
    host.Hide();
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kListWindows) {
    result->success(host.ListWindows());
  } else if (m == annotate_wire::kGetWindowAtPoint) {
    const EncodableMap* map = arg.getIf<EncodableMap>();
    result->success(host.WindowAtPoint(engine::GetIntArg(map, annotate_wire::kX, 0), engine::GetIntArg(map, annotate_wire::kY, 0)));
  } else if (m == annotate_wire::kPinCancel) {
    // The pin action must come before Hide: in AnnotateWindowHost, Hide also ends a pin edit and
    // brings the pin back unchanged. The `pinDone` branch needs the same order, or the edited
    // picture would arrive after the edit was over.
    host.PinCancel();
    host.Hide();
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kExit) {
    host.Hide();
    result->success(EncodableValue(false));
  } else if (m == annotate_wire::kSaveDone) {
    result->success(EncodableValue(false));
    host.Hide();
  } else if (m == annotate_wire::kPaste) {
    const EncodableMap* map = arg.getIf<EncodableMap>();
    const std::vector<uint8_t> png = engine::GetBytesArg(map, annotate_wire::kBytes);
    // An empty byte list never reaches the host, but the answer is true and the window hides in
    // either case.
    if (!png.empty()) host.Paste(png, engine::GetIntArg(map, annotate_wire::kW, 0), engine::GetIntArg(map, annotate_wire::kH, 0));
    result->success(EncodableValue(true));
    host.Hide();
  } else if (m == annotate_wire::kListSystemFonts) {
    EncodableList list;
    for (std::string& name : host.ListSystemFonts()) list.emplace_back(std::move(name));
    result->success(EncodableValue(std::move(list)));
  } else if (const auto* png = arg.getIf<std::vector<uint8_t>>(); !png) {
    result->error(annotate_wire::kBadArgs, annotate_wire::kPngRequired);
  } else if (m == annotate_wire::kPinDone) {
    host.PinDone(*png);
    result->success(EncodableValue(true));
    host.Hide();
  } else if (m == annotate_wire::kCopy) {
    const bool ok = host.CopyPng(*png);
    result->success(EncodableValue(ok));
    if (ok) host.Hide();
  } else if (m == annotate_wire::kSave) {
    const bool ok = host.SaveAs(*png);
    result->success(EncodableValue(ok));
    if (ok) host.Hide();
  } else {
    result->notImplemented();
  }
}

void HandleBootstrapCall(AnnotateActions& host, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result) {
  if (call.method == annotate_wire::kGetInit)
    result->success(EncodableValue(host.BootstrapInit()));
  else
    result->notImplemented();
}

std::vector<std::string> fontFamilyList(const QStringList& families) {
  std::set<QString> seen;
  std::vector<std::string> out;
  for (const QString& f : families) {
    // The insert stands last, so only names that passed the other tests are remembered. "Arial",
    // "@Arial", "Arial" gives one "Arial".
    if (f.isEmpty() || f.startsWith(QLatin1Char('@')) || !seen.insert(f).second) continue;
    std::string utf8 = f.toStdString();
    if (!utf8.empty()) out.push_back(std::move(utf8));
  }
  std::sort(out.begin(), out.end());  // std::string compares bytes as unsigned char
  return out;
}

std::vector<std::string> systemFontFamilies() {
  std::vector<std::string> list = fontFamilyList(QFontDatabase::families());
  NativeLog("[ANNOTATE] listSystemFonts -> %zu families", list.size());
  return list;
}

}  // namespace host::capture
