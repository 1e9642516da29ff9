#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Start at log-on, kept by the host (on Linux an XDG autostart entry that starts
// the program with the autostart flag of launch_args.h). `get` (no argument)
// answers whether the entry exists; `set` takes a map {kArgEnabled: bool,
// kArgExePath: text} and answers whether the change was stored (switching off an
// entry that does not exist counts as stored; switching on with an empty path is
// refused). Arguments of another kind count as missing: "enabled" defaults to
// false, "exePath" to an empty text. Any other method: not implemented.

namespace vorlenta::channels::autostart {

inline constexpr char kChannel[] = "vorlenta/autostart";

inline constexpr char kGet[] = "get";
inline constexpr char kSet[] = "set";

inline constexpr char kArgEnabled[] = "enabled";
inline constexpr char kArgExePath[] = "exePath";

}  // namespace vorlenta::channels::autostart
