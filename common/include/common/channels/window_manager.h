#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Window manager served by the host to the main engine: the main window as the app
// sees it. Numbers are logical pixels; the host accepts int32, int64 or double and
// answers doubles. Map keys are optional; a missing key or one of another kind keeps
// the current value. Any other method: not implemented.
//
// App → host (answers null unless stated):
//   `ensureInitialized`                 nothing to do; answered at once
//   `waitUntilReadyToShow` {kArgWidth, kArgHeight, kArgCenter, kArgMinimumWidth,
//        kArgMinimumHeight, kArgTitle, kArgTitleBarHidden}
//                                       applies the options, then answers
//   `show`, `hide`, `focus`             `show`/`focus` have no effect while the host keeps
//                                       an autostarted window in the tray
//   `minimize`, `maximize`, `unmaximize`, `restore`
//   `isMaximized`, `isMinimized`, `isVisible`, `isFocused`, `isPreventClose` → bool
//   `setSize` {kArgWidth, kArgHeight}; `center` (on the work area of its screen)
//   `setMinimumSize` {kArgWidth, kArgHeight}
//   `setTitle` {kArgTitle}
//   `setTitleBarHidden` {kArgHidden}    true: frameless window, the app draws its frame
//   `setPreventClose` {kArgPreventClose} true: a close request (window manager, Alt+F4,
//                                       `close`) only sends the event kEventClose
//   `close`                             a close request, as if the user closed the window
//   `startDragging`                     moves the window with the pressed mouse button
//   `startResizing` {kArgEdge}          resizes from that edge with the pressed button
//
// Host → app: method kOnEvent with the map {kArgEventName: one of kEvent*}; no answer
// is awaited. kEventClose is sent only while prevent-close is on (otherwise a close
// request hides the window; the host never ends on a window close).

namespace vorlenta::channels::window_manager {

inline constexpr char kChannel[] = "plugin/window_manager";

// App → host.
inline constexpr char kEnsureInitialized[] = "ensureInitialized";
inline constexpr char kWaitUntilReadyToShow[] = "waitUntilReadyToShow";
inline constexpr char kShow[] = "show";
inline constexpr char kHide[] = "hide";
inline constexpr char kFocus[] = "focus";
inline constexpr char kMinimize[] = "minimize";
inline constexpr char kMaximize[] = "maximize";
inline constexpr char kUnmaximize[] = "unmaximize";
inline constexpr char kRestore[] = "restore";
inline constexpr char kIsMaximized[] = "isMaximized";
inline constexpr char kIsMinimized[] = "isMinimized";
inline constexpr char kIsVisible[] = "isVisible";
inline constexpr char kIsFocused[] = "isFocused";
inline constexpr char kIsPreventClose[] = "isPreventClose";
inline constexpr char kSetSize[] = "setSize";
inline constexpr char kCenter[] = "center";
inline constexpr char kSetMinimumSize[] = "setMinimumSize";
inline constexpr char kSetTitle[] = "setTitle";
inline constexpr char kSetTitleBarHidden[] = "setTitleBarHidden";
inline constexpr char kSetPreventClose[] = "setPreventClose";
inline constexpr char kClose[] = "close";
inline constexpr char kStartDragging[] = "startDragging";
inline constexpr char kStartResizing[] = "startResizing";

// Argument keys.
inline constexpr char kArgWidth[] = "width";
inline constexpr char kArgHeight[] = "height";
inline constexpr char kArgMinimumWidth[] = "minimumWidth";
inline constexpr char kArgMinimumHeight[] = "minimumHeight";
inline constexpr char kArgCenter[] = "center";
inline constexpr char kArgTitle[] = "title";
inline constexpr char kArgTitleBarHidden[] = "titleBarHidden";
inline constexpr char kArgHidden[] = "hidden";
inline constexpr char kArgPreventClose[] = "preventClose";
inline constexpr char kArgEdge[] = "edge";

// Edges of `startResizing`.
inline constexpr char kEdgeTop[] = "top";
inline constexpr char kEdgeBottom[] = "bottom";
inline constexpr char kEdgeLeft[] = "left";
inline constexpr char kEdgeRight[] = "right";
inline constexpr char kEdgeTopLeft[] = "topLeft";
inline constexpr char kEdgeTopRight[] = "topRight";
inline constexpr char kEdgeBottomLeft[] = "bottomLeft";
inline constexpr char kEdgeBottomRight[] = "bottomRight";

// Host → app.
inline constexpr char kOnEvent[] = "onEvent";
inline constexpr char kArgEventName[] = "eventName";

inline constexpr char kEventClose[] = "close";
inline constexpr char kEventMaximize[] = "maximize";
inline constexpr char kEventUnmaximize[] = "unmaximize";
inline constexpr char kEventMinimize[] = "minimize";
inline constexpr char kEventRestore[] = "restore";  // back from minimised
inline constexpr char kEventResize[] = "resize";
inline constexpr char kEventFocus[] = "focus";
inline constexpr char kEventBlur[] = "blur";

}  // namespace vorlenta::channels::window_manager
