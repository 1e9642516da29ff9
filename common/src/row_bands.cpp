/*
 * Splits rows into at most four adjoining bands, runs them in parallel and returns when all are
 * done. The callback must therefore cope with concurrent calls, though small jobs stay on the
 * calling thread.
 */
#include "common/row_bands.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vorlenta {

void forEachRowBand(int64_t rows, int64_t pixels, const std::function<void(int64_t, int64_t)>& band,
                    int64_t minPixelsToSplit) {
  if (rows <= 0) return;
  const int64_t cores = std::max<int64_t>(1, std::thread::hardware_concurrency());
  const int64_t count = pixels < minPixelsToSplit ? 1 : std::min<int64_t>({4, cores, rows});
  if (count <= 1) {
    band(0, rows);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(count - 1));
  // Multiplying first spreads the remainder: 10 rows in 4 bands give edges 0, 2, 5, 7, 10.
  const auto edge = [&](int64_t i) { return rows * i / count; };
  for (int64_t i = 1; i < count; ++i) helpers.emplace_back(band, edge(i), edge(i + 1));
  band(0, edge(1));  // the first band here, the rest beside it
  for (std::thread& t : helpers) t.join();
}

}  // namespace vorlenta
