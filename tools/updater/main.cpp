// vorlenta-updater: installs, repairs and removes the program. For now it only
// reports its version.
#include <cstdio>
#include <cstring>

#include "common/build_version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
      std::printf("%s\n", vorlenta::kBuildVersion);
      return 0;
    }
  }
  std::printf("vorlenta-updater %s\nusage: vorlenta-updater --version\n", vorlenta::kBuildVersion);
  return 0;
}
