#pragma once
// Splits work over the rows of a large picture into bands that run on a few threads at
// once, for passes that touch every pixel of a full-screen frame. The call returns when
// every band is done; small jobs run on the calling thread alone.

#include <cstdint>
#include <functional>

namespace vorlenta {

// Runs `band(first, end)` over consecutive row ranges that together cover [0, rows),
// each range on its own thread (at most 4, fewer on fewer cores) when `pixels` (the
// job's size) is at least `minPixelsToSplit`, otherwise once over all rows here.
void forEachRowBand(int64_t rows, int64_t pixels, const std::function<void(int64_t first, int64_t end)>& band,
                    int64_t minPixelsToSplit = int64_t(1) << 20);

}  // namespace vorlenta
