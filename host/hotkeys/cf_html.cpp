/*
 * Wraps an HTML fragment in the clipboard block, computing the header's byte offsets from fixed
 * lengths and the fragment's size.
 */
#include "host/hotkeys/cf_html.h"

#include <cstdio>

namespace host {

std::string BuildCfHtml(std::string_view fragment) {
  static constexpr std::string_view kPrefix = "<html><body><!--StartFragment-->";
  static constexpr std::string_view kSuffix = "<!--EndFragment--></body></html>";
  // Length of the header below with its ten-digit numbers; for a 5-byte fragment EndHTML is 119 +
  // 32 + 5 + 32 = 188.
  static constexpr size_t kHeaderSize = 119;
  const size_t h = fragment.size();
  char header[160];
  std::snprintf(header, sizeof header,
                "Format:HTML Format\nVersion:0.9\nStartHTML:%010zu\nEndHTML:%010zu\n"
                "StartFragment:%010zu\nEndFragment:%010zu\n",
                kHeaderSize, kHeaderSize + kPrefix.size() + h + kSuffix.size(), kHeaderSize + 12,
                kHeaderSize + kPrefix.size() + h + 18);
  std::string out(header);
  out.append(kPrefix).append(fragment).append(kSuffix);
  return out;
}

}  // namespace host
