#pragma once
// Unpacking of an update package into a fresh folder, entry by entry with the package
// rules of the app's format check: safe relative names only, regular files and folders
// only (no links, devices or pipes), capped entry count and size, mode bits kept but
// masked to 0755. Data is streamed through a fixed buffer.

#include <QString>

namespace updater {

// Unpacks the archive open on `fd` (not taken over) into `target`, which must not exist
// yet. Empty on success, else the error ("zip 含非法路径：<name>" for a refused name).
QString unpackZip(int fd, const QString& target);

}  // namespace updater
