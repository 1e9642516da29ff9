#pragma once
// Folders that only the current user can enter, for the sockets and locks of a session.

#include <QString>

namespace vorlenta {

// $XDG_RUNTIME_DIR when it names a folder by an absolute path; else empty.
QString sessionRuntimeFolder();

// Makes `folder` a folder of this user's only: created with mode 0700 (its parent too
// when missing), or, when there, a real folder (no link) that this user owns, set to
// 0700. False when it can't be had.
bool ensurePrivateFolder(const QString& folder);

// The session runtime folder when it is this user's own and closed to everyone else;
// else "vorlenta-<uid>" in the temporary folder, made or checked by ensurePrivateFolder.
// Empty (and `why` says why) when neither can be had. Does not depend on the data root.
QString userRuntimeFolder(QString* why = nullptr);

}  // namespace vorlenta
