#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// The annotate engine (entry point engine::kEntryAnnotateWindow of
// engine/app_interface.h) has three channels:
// kChannel ("vorlenta/annotate"), kBootstrapChannel and kCursorChannel.
//
// Host to app on kChannel, no answer awaited:
//   `showCapture` {kBytes: the canvas, width × height × 4 bytes B,G,R,A, rows top-down,
//                 alpha 255 on captured monitors and 0 elsewhere; kWidth, kHeight,
//                 kVirtLeft, kVirtTop; kMonitors: list of {kLeft, kTop, kRight,
//                 kBottom, kDpi, kPrimary}} (all integers 64-bit); instead of kBytes
//                 the canvas may come in shared memory: kShmId and kShmToken, the
//                 handle of common/shared_frame.h
//   `open`        {kPng, [kMode "pin", pin keys], kSelLeft, kSelTop, kSelW, kSelH}; the
//                 start-up form carries kWarmup true and no mode
//   `hide`        false
// App to host on kChannel:
//   `ready`, `pinToolbarState`, `overlayReady`, `annotateReady`, `captureCancelled`
//   → false; `listWindows` → {kWindows: [[l, t, r, b]...], kWorkArea: [l, t, r, b]};
//   `getWindowAtPoint` {kX, kY} → [l, t, r, b] or false; `pinCancel`, `exit`,
//   `saveDone` → false; every other method but `paste` and `listSystemFonts` must
//   carry a byte list, else error kBadArgs / kPngRequired; `listSystemFonts` → list
//   of texts; `pinDone` (bytes) → true; `copy` (bytes) → bool; `save` (bytes) → bool;
//   `paste` {kBytes, kW, kH} → true; any other method with bytes: not implemented.
//
// kBootstrapChannel: `getInit` → {kPng, kSelLeft, kSelTop, kSelW, kSelH}.
//
// kCursorChannel on the annotate engine: the cursor channel family of
// common/channels/cursor.h (`setResizeCursor` with kRotate, and `setCursorBitmap`).

namespace vorlenta::channels::annotate {

inline constexpr char kChannel[] = "vorlenta/annotate";
inline constexpr char kBootstrapChannel[] = "vorlenta/annotate_bootstrap";
inline constexpr char kCursorChannel[] = "vorlenta/cursor";

// Host to app.
inline constexpr char kShowCapture[] = "showCapture";
inline constexpr char kOpen[] = "open";
inline constexpr char kHide[] = "hide";
inline constexpr char kPinBg[] = "pinBg";
inline constexpr char kPinToolbarAction[] = "pinToolbarAction";

// App to host.
inline constexpr char kReady[] = "ready";
inline constexpr char kPinToolbarState[] = "pinToolbarState";
inline constexpr char kOverlayReady[] = "overlayReady";
inline constexpr char kAnnotateReady[] = "annotateReady";
inline constexpr char kCaptureCancelled[] = "captureCancelled";
inline constexpr char kListWindows[] = "listWindows";
inline constexpr char kGetWindowAtPoint[] = "getWindowAtPoint";
inline constexpr char kPinCancel[] = "pinCancel";
inline constexpr char kExit[] = "exit";
inline constexpr char kSaveDone[] = "saveDone";
inline constexpr char kListSystemFonts[] = "listSystemFonts";
inline constexpr char kPinDone[] = "pinDone";
inline constexpr char kCopy[] = "copy";
inline constexpr char kSave[] = "save";
inline constexpr char kPaste[] = "paste";
inline constexpr char kGetInit[] = "getInit";

// Keys.
inline constexpr char kBytes[] = "bytes";
inline constexpr char kShmId[] = "shmId";
inline constexpr char kShmToken[] = "shmToken";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr char kVirtLeft[] = "virtLeft";
inline constexpr char kVirtTop[] = "virtTop";
inline constexpr char kMonitors[] = "monitors";
inline constexpr char kLeft[] = "left";
inline constexpr char kTop[] = "top";
inline constexpr char kRight[] = "right";
inline constexpr char kBottom[] = "bottom";
inline constexpr char kDpi[] = "dpi";
inline constexpr char kPrimary[] = "primary";
inline constexpr char kPng[] = "png";
inline constexpr char kMode[] = "mode";
inline constexpr char kWarmup[] = "warmup";
inline constexpr char kSelLeft[] = "selLeft";
inline constexpr char kSelTop[] = "selTop";
inline constexpr char kSelW[] = "selW";
inline constexpr char kSelH[] = "selH";
inline constexpr char kWindows[] = "windows";
inline constexpr char kWorkArea[] = "workArea";
inline constexpr char kX[] = "x";
inline constexpr char kY[] = "y";
inline constexpr char kW[] = "w";
inline constexpr char kH[] = "h";

// Errors.
inline constexpr char kBadArgs[] = "bad_args";
inline constexpr char kPngRequired[] = "png bytes required";

}  // namespace vorlenta::channels::annotate
