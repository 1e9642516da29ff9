#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// System actions the app cannot do itself, served by the host to the main engine.
// Arguments are one map read leniently: only text values count, anything else is
// the default.
//   `executeShutdown`      {kArgAction: "shutdown" | "restart"} → bool: the power
//                          action was started; any other action text starts nothing
//                          and answers false
//   `executeExec`          {kArgPath, kArgRunMode (default "normal"), kArgArgs (one
//                          text, split into arguments, never run by a shell)} → bool:
//                          the program, launcher or document was started; an empty
//                          path starts nothing and answers false
//   `resolveDisplayName`   {kArgPath} → the program's display name (text)
//   `launchDefaultBrowser` (no argument) → bool: the default browser was started
// Any other method: not implemented.

namespace vorlenta::channels::system {

inline constexpr char kChannel[] = "vorlenta/system";

inline constexpr char kExecuteShutdown[] = "executeShutdown";
inline constexpr char kExecuteExec[] = "executeExec";
inline constexpr char kResolveDisplayName[] = "resolveDisplayName";
inline constexpr char kLaunchDefaultBrowser[] = "launchDefaultBrowser";

inline constexpr char kArgAction[] = "action";
inline constexpr char kArgPath[] = "path";
inline constexpr char kArgRunMode[] = "runMode";
inline constexpr char kArgArgs[] = "args";

inline constexpr char kActionShutdown[] = "shutdown";
inline constexpr char kActionRestart[] = "restart";

inline constexpr char kRunModeNormal[] = "normal";
inline constexpr char kRunModeMinimized[] = "minimized";
inline constexpr char kRunModeMaximized[] = "maximized";

}  // namespace vorlenta::channels::system
