#pragma once
// The host↔app channel contract (one header per channel family; the strings are
// wire format and stay byte for byte).
//
// Sound output served by the host to the main engine.
//   `play` {kArgSource: text, kArgRepeat: integer} → null, always (the answer never
//       says whether anything plays). The source is kBuiltinPrefix or
//       kBuiltinPrefixAscii followed by a file name in the "resources" folder beside
//       the host executable, or an absolute path. repeat n > 0 plays the sound n
//       times and then sends kPlayFinished; 0 or less repeats it until `stop`.
//       Arguments are read leniently: not a map, a missing key or a key of another
//       type gives source "" and repeat 0; repeat may be a 32- or 64-bit integer and
//       is taken as 32 bits.
//   `stop` (no argument) → null; silences every player, sends nothing.
//   `isPlaying` (no argument) → bool.
//   Any other method: not implemented. No method answers an error.
// Host → app on the same channel:
//   kPlayFinished, no argument: sent once when the last of n > 0 passes of the
//       current sound has ended. Never after `stop`, a failed pass, a rejected
//       source, a looping sound, or for a sound replaced by a later `play`.

namespace vorlenta::channels::audio {

inline constexpr char kChannel[] = "vorlenta/audio";

inline constexpr char kPlay[] = "play";
inline constexpr char kStop[] = "stop";
inline constexpr char kIsPlaying[] = "isPlaying";

inline constexpr char kPlayFinished[] = "playFinished";

inline constexpr char kArgSource[] = "source";
inline constexpr char kArgRepeat[] = "repeat";

// Source prefixes naming a built-in sound (compared on the UTF-8 bytes).
inline constexpr char kBuiltinPrefix[] = "内置:";
inline constexpr char kBuiltinPrefixAscii[] = "builtin:";

// The built-in default sound, played when no player takes a file (spelled so).
inline constexpr char kDefaultSoundFile[] = "defult.mp3";

}  // namespace vorlenta::channels::audio
