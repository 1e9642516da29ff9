// A stand-in for the host program in an installation folder. It reads "mode.txt" beside
// itself: "exit" ends at once with status 3; anything else runs until a signal ends it.
// A running host appends "<version> <pid>" to the file named by VRLNT_FAKE_HOST_LOG
// (version: the first line of "version.txt" beside it that starts with "version=").
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 4;
  std::string dir(exe, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  std::string mode;
  std::ifstream(dir + "/mode.txt") >> mode;
  if (mode == "exit") return 3;
  std::string version = "?", line;
  std::ifstream vt(dir + "/version.txt");
  while (std::getline(vt, line))
    if (line.rfind("version=", 0) == 0) version = line.substr(8);
  if (const char* log = std::getenv("VRLNT_FAKE_HOST_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s %d\n", version.c_str(), static_cast<int>(::getpid()));
      std::fclose(f);
    }
  }
  for (;;) ::pause();
}
