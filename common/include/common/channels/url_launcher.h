#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// URL launcher served by the host to the main engine. `launch` {kArgUrl: text}
// opens the address with the desktop's handler for its scheme (web addresses in
// the default browser) and answers a boolean: the handler was started. `canLaunch`
// {kArgUrl} answers whether the address is well formed and has a scheme. An empty
// or missing url answers false. Any other method: not implemented.

namespace vorlenta::channels::url_launcher {

inline constexpr char kChannel[] = "plugin/url_launcher";

inline constexpr char kLaunch[] = "launch";
inline constexpr char kCanLaunch[] = "canLaunch";

inline constexpr char kArgUrl[] = "url";

}  // namespace vorlenta::channels::url_launcher
