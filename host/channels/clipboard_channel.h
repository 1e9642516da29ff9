#pragma once
// The main engine's clipboard channel (common/channels/clipboard.h): `readImagePng`,
// `readText` and `writeHtml` over the clipboard routines of platform/clipboard_access.h.
//
// `readImagePng` and `readText` answer when the clipboard has been read, off the GUI
// thread: one read of each at a time. Calls that come while a read is under way are
// answered together by one read that begins after it ends, so every answer comes from a
// read begun after its call, the answers keep the order of the calls, and a held paste
// key costs at most two reads of each in flight.
//
// These reads are an editor's paste, which holds no window while it waits: the owner of
// the clipboard gets editorPasteLimits() (a slow remote or virtual machine's clipboard
// answers late), not the shorter bound of a phrase hotkey's press, whose keys wait for
// its save of the clipboard.

#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"
#include "host/platform/clipboard_access.h"

namespace host {

// The bounds of an editor's read of another program's clipboard: 5 s for each answer of
// its owner, as long as the toolkit's own read waited.
platform::ClipSnapshotLimits editorPasteLimits();

// "vorlenta/clipboard" on the engine.
std::unique_ptr<HostChannel> CreateClipboardChannel(const ChannelContext& context);

}  // namespace host
