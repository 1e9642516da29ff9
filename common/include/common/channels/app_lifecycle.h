#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// The main engine's lifecycle channel. App → host `quit` (no argument) is answered
// with null and then starts the host's quit sequence. Host → app `beforeExit` (no
// argument) asks the app to close its data layer before the process ends; the host
// does not read the answer's value and quits on the first answer of any kind
// (success, error, not implemented) or after kBeforeExitWaitMs, whichever comes
// first. A second quit request while one is under way sends no second `beforeExit`.

namespace vorlenta::channels::app_lifecycle {

inline constexpr char kChannel[] = "vorlenta/app_lifecycle";

inline constexpr char kQuit[] = "quit";              // app → host
inline constexpr char kBeforeExit[] = "beforeExit";  // host → app

inline constexpr int kBeforeExitWaitMs = 1500;

}  // namespace vorlenta::channels::app_lifecycle
