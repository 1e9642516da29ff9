#pragma once
// The main engine's clipboard channel (common/channels/clipboard.h): `readImagePng`,
// `readText` and `writeHtml` over the clipboard routines of platform/clipboard_access.h.
//
// `readImagePng` and `readText` answer when the clipboard has been read, off the GUI
// thread: one read of each at a time. Calls that come while a read is under way are
// answered together by one read that begins after it ends, so every answer comes from a
// read begun after its call, the answers keep the order of the calls, and a held paste
// key costs at most two reads of each in flight.

#include <memory>

#include "engine/method_channel.h"
#include "host/host_channel.h"

namespace host {

// "vorlenta/clipboard" on the engine.
std::unique_ptr<HostChannel> CreateClipboardChannel(const ChannelContext& context);

}  // namespace host
