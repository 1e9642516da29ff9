#pragma once
// The "HTML Format" clipboard text of the Windows clipboard: a six-line header of
// byte offsets (each number ten digits, zero-padded; lines end with a bare line feed)
// followed by <html><body><!--StartFragment-->fragment<!--EndFragment--></body></html>.
// The X11 clipboard carries the bare fragment as text/html instead; this builder is
// kept for the platforms whose clipboard wants the block.

#include <string>
#include <string_view>

namespace host {

std::string BuildCfHtml(std::string_view fragment);

}  // namespace host
