#pragma once
// The host's names for the hotkey text of common/hotkey_text.h ("ctrl+shift+a"), which
// parses it; and the reader of the two payload members the host uses.

#include <string>
#include <string_view>

#include "common/hotkey_text.h"

namespace host {

using vorlenta::hotkey_text::kModAlt;
using vorlenta::hotkey_text::kModControl;
using vorlenta::hotkey_text::kModMeta;
using vorlenta::hotkey_text::kModShift;
// A parsed combination: modifier flags and the main key's virtual-key code.
using HotkeyCombination = vorlenta::hotkey_text::Combination;

// The text of member `field` of a hotkey payload ({"text":"…","html":"…",…}): the
// first `"field":"` with nothing between, then bytes up to an unescaped quote; a
// backslash + n gives a line feed, a backslash + any other byte that byte. Empty
// when the member is missing. No other JSON is read.
std::string ExtractPayloadField(std::string_view payload, std::string_view field);

}  // namespace host
