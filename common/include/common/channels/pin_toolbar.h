#pragma once
// The channels of the pin toolbar engine (entry point engine::kEntryPinToolbar of
// engine/app_interface.h).
//
// kBootstrapChannel, host to app (no answer awaited):
//   `init`  {kIsDark bool, kW int, kH int, kRoomBelow int, kRoomRight int,
//            kStackAbove bool, kTipLane double 34.0}
//   `state` the annotate engine's `pinToolbarState` map, unchanged
// kBootstrapChannel, app to host: `getInit` → an empty map.
// kChannel, app to host (answered true):
//   `resize` {kW, kH (physical pixels of the whole window), kMenuAbove bool,
//             kLeftInset number (logical), kRgn list of [left, top, right, bottom]
//             (logical, window coordinates)}
//   any other method (`pickTool`, `style`, `undo`, `redo`, `copy`, `save`, `pinDone`):
//             a map, relayed to the annotate engine as `pinToolbarAction`.

namespace vorlenta::channels::pin_toolbar {

inline constexpr char kBootstrapChannel[] = "vorlenta/pin_toolbar_bootstrap";
inline constexpr char kChannel[] = "vorlenta/pin_toolbar";

inline constexpr char kInit[] = "init";
inline constexpr char kState[] = "state";
inline constexpr char kGetInit[] = "getInit";
inline constexpr char kResize[] = "resize";
inline constexpr char kPickTool[] = "pickTool";
inline constexpr char kStyle[] = "style";
inline constexpr char kUndo[] = "undo";
inline constexpr char kRedo[] = "redo";
inline constexpr char kCopy[] = "copy";
inline constexpr char kSave[] = "save";
inline constexpr char kPinDone[] = "pinDone";

inline constexpr char kIsDark[] = "isDark";
inline constexpr char kW[] = "w";
inline constexpr char kH[] = "h";
inline constexpr char kRoomBelow[] = "roomBelow";
inline constexpr char kRoomRight[] = "roomRight";
inline constexpr char kStackAbove[] = "stackAbove";
inline constexpr char kTipLane[] = "tipLane";
inline constexpr char kMenuAbove[] = "menuAbove";
inline constexpr char kLeftInset[] = "leftInset";
inline constexpr char kRgn[] = "rgn";
inline constexpr char kTool[] = "tool";
inline constexpr char kKey[] = "key";
inline constexpr char kValue[] = "value";
inline constexpr char kCanUndo[] = "canUndo";
inline constexpr char kCanRedo[] = "canRedo";
inline constexpr char kFonts[] = "fonts";

}  // namespace vorlenta::channels::pin_toolbar
