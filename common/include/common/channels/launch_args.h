#pragma once
// The host↔app channel contract: one header per channel family under
// common/channels/ (later channels are added there). The strings are wire format
// and stay byte for byte.
//
// The host's command-line arguments for the main engine: `getLaunchArgs` answers
// them (program path excluded, in command-line order) as a list of texts. The
// autostart flags mark a start at log-on; both spellings count, exact letter case.

#include <string_view>

namespace vorlenta::channels::launch_args {

inline constexpr char kChannel[] = "vorlenta/launch_args";

inline constexpr char kGetLaunchArgs[] = "getLaunchArgs";

inline constexpr char kAutostartFlag[] = "--autostart";      // what the autostart entry passes
inline constexpr char kAutostartFlagAlt[] = "/autostart";    // the other accepted spelling

constexpr bool isAutostartFlag(std::string_view arg) { return arg == kAutostartFlag || arg == kAutostartFlagAlt; }

}  // namespace vorlenta::channels::launch_args
