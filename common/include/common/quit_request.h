#pragma once
// The quit-request socket of the host, as the host serves it and the updater uses it:
// a per-user local stream socket "vorlenta-quit-request-<uid>" in $XDG_RUNTIME_DIR (when
// that is unset, in "run" below the data folder, a folder of mode 0700). A client of the
// same user writes one line and gets one answer, then the host closes the connection:
// - kRequestLine asks the host to quit; answered with kRequestAnswer.
// - kStatusLine asks how the host stands; answered with kRunningAnswer, or from the
//   moment a quit was asked for (a request, a termination signal, the user's quit) until
//   the process ends with kQuittingPrefix, a decimal count and "\n". The count grows
//   while the quit sequence's wait turns (its timer and every report of the app that it
//   is still saving); a count that stays the same means the event loop is held (at
//   work or hung: its processor time tells which).
// Any other line is closed without an answer, as a host that predates the status line
// also closes kStatusLine.

#include <QByteArray>
#include <QString>
#include <optional>

namespace vorlenta::quit_request {

inline constexpr char kRequestLine[] = "quit\n";
inline constexpr char kRequestAnswer[] = "ok\n";
inline constexpr char kStatusLine[] = "status\n";
inline constexpr char kRunningAnswer[] = "running\n";
inline constexpr char kQuittingPrefix[] = "quitting ";

// The socket's folder and path for the current user and environment; empty when there
// is none.
QString socketFolder();
QString socketPath();

// The count of a quitting answer; none for any other answer.
std::optional<quint64> quittingCount(const QByteArray& answer);

}  // namespace vorlenta::quit_request
