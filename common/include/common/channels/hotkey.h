#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Global hotkeys served by the host to the main engine.
//
// kChannel ("vorlenta/hotkey"), phrase hotkeys, app to host:
//   `register`      {kArgCanonical, kArgPayload} → true when grabbed; false when the
//                   system (or the other hotkey kind) holds the combination, after a
//                   `registerFailed` to the app; error kBadArgs with kMsgCanonicalRequired
//                   or kMsgUnsupportedCanonical + the string
//   `unregister`    {kArgCanonical} → false
//   `unregisterAll` (none) → false
// host to app: `registerFailed` (canonical as the whole argument, no answer looked
// at); `beforePaste` (canonical as the whole argument): any success answer pastes,
// an error, not implemented or no answer in time pastes nothing; the user's
// clipboard comes back in every case.
//
// kScreenshotChannel ("vorlenta/screenshot_hotkey"): the same three methods without a
// payload; `registerFailed` host to app.
//
// kKeyboardChannel ("vorlenta/keyboard"): `suspendHotkeys`, `resumeHotkeys`, no
// arguments, each → false. Suspends nest; registrations made while suspended are
// grabbed at the last resume.
//
// Any other method on the three channels: not implemented.

namespace vorlenta::channels::hotkey {

inline constexpr char kChannel[] = "vorlenta/hotkey";
inline constexpr char kScreenshotChannel[] = "vorlenta/screenshot_hotkey";
inline constexpr char kKeyboardChannel[] = "vorlenta/keyboard";

inline constexpr char kRegister[] = "register";
inline constexpr char kUnregister[] = "unregister";
inline constexpr char kUnregisterAll[] = "unregisterAll";
inline constexpr char kRegisterFailed[] = "registerFailed";
inline constexpr char kBeforePaste[] = "beforePaste";
inline constexpr char kSuspendHotkeys[] = "suspendHotkeys";
inline constexpr char kResumeHotkeys[] = "resumeHotkeys";

inline constexpr char kArgCanonical[] = "canonical";
inline constexpr char kArgPayload[] = "payload";

inline constexpr char kBadArgs[] = "bad_args";
inline constexpr char kMsgCanonicalRequired[] = "canonical required";
inline constexpr char kMsgUnsupportedCanonical[] = "unsupported canonical: ";

// Payload members the host reads.
inline constexpr char kPayloadText[] = "text";
inline constexpr char kPayloadHtml[] = "html";

// How long the host waits for the answer to `beforePaste` before it gives up and
// restores the clipboard.
inline constexpr int kBeforePasteTimeoutMs = 2000;

}  // namespace vorlenta::channels::hotkey
