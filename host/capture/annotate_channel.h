#pragma once
// The handlers of the annotate engine's "vorlenta/annotate" and
// "vorlenta/annotate_bootstrap" channels (common/channels/annotate.h) over the
// actions of the annotate-window host, and the font list behind `listSystemFonts`.

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_channel.h"

namespace host::capture {

// What the handlers ask of the annotate-window host.
class AnnotateActions {
 public:
  virtual ~AnnotateActions() = default;
  virtual void OnReady() = 0;
  virtual void RelayPinToolbarState(const engine::EncodableMap& state) = 0;
  virtual void ShowOverlay() = 0;
  virtual void Hide() = 0;
  // The pinned image under edit: given back unchanged, or with the edited PNG.
  virtual void PinCancel() = 0;
  virtual void PinDone(const std::vector<uint8_t>& png) = 0;
  virtual bool CopyPng(const std::vector<uint8_t>& png) = 0;
  virtual bool SaveAs(const std::vector<uint8_t>& png) = 0;
  virtual void Paste(const std::vector<uint8_t>& png, int width, int height) = 0;
  // {windows: [[l, t, r, b]...], workArea: [l, t, r, b]}
  virtual engine::EncodableValue ListWindows() = 0;
  // [l, t, r, b], or false.
  virtual engine::EncodableValue WindowAtPoint(int x, int y) = 0;
  virtual std::vector<std::string> ListSystemFonts() = 0;
  // The `getInit` answer of the bootstrap channel.
  virtual engine::EncodableMap BootstrapInit() = 0;
};

// "vorlenta/annotate". Every method but the progress and query ones, `paste` and
// `listSystemFonts` must carry a byte list (else bad_args / "png bytes required").
// `copy` and `save` hide the window only when they succeeded, so a failed clipboard
// or file write leaves the user's picture on screen.
void HandleAnnotateCall(AnnotateActions& host, const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult> result);
// "vorlenta/annotate_bootstrap": `getInit`.
void HandleBootstrapCall(AnnotateActions& host, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);

// The installed families: empty names and vertical variants ("@…") dropped, each name
// once (exact comparison), sorted by their UTF-8 bytes.
std::vector<std::string> fontFamilyList(const QStringList& families);
// The same over the toolkit's font database; logs the count.
std::vector<std::string> systemFontFamilies();

}  // namespace host::capture
