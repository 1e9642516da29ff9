#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// The main engine's lifecycle channel. App → host `quit` (no argument) is answered
// with null and then starts the host's quit sequence. Host → app `beforeExit` (no
// argument) asks the app to save what it holds and close its data layer before the
// process ends; the host does not read the answer's value and quits on the first
// answer of any kind (success, error, not implemented). A second quit request while
// one is under way sends no second `beforeExit`.
//
// The host's wait follows what the app reports, not one fixed time: while its exit
// work is under way (saves and edits that must land before the database closes) the
// app sends `exitBusy` (no argument, answered with null) at once and then every
// kExitBusyReportMs. The host quits without an answer only after kBeforeExitWaitMs in
// which it heard nothing from the app (neither an answer nor `exitBusy`), or once
// kBeforeExitHangMs have passed since `beforeExit` however busy the app says it is.
// Both count only the time in which the host's event loop turns (vorlenta::LoopDeadline):
// a GUI thread held by the app's own work (one engine thread for all) is the app at
// work, not an app that is gone or a write that hangs. The app's own wait for its saves
// (PendingSaves::kQuitLimitMs) counts the same way.

namespace vorlenta::channels::app_lifecycle {

inline constexpr char kChannel[] = "vorlenta/app_lifecycle";

inline constexpr char kQuit[] = "quit";              // app → host
inline constexpr char kBeforeExit[] = "beforeExit";  // host → app
inline constexpr char kExitBusy[] = "exitBusy";      // app → host, while `beforeExit` is under way

// The longest silence of the app during the quit: no answer and no `exitBusy`.
inline constexpr int kBeforeExitWaitMs = 1500;
// How often the app reports `exitBusy` while its exit work is under way.
inline constexpr int kExitBusyReportMs = 500;
// The longest the quit waits in all, also for an app that keeps reporting `exitBusy`:
// it only ends a hang (a write that never ends). On an idle machine it stays inside
// the updater's own wait for the program to end by itself; a program that is still at
// work after that wait is ended by the updater.
inline constexpr int kBeforeExitHangMs = 45000;

}  // namespace vorlenta::channels::app_lifecycle
