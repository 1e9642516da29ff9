/*
 * Passes pixel frames between processes through System V shared memory. The writer creates a
 * segment with a header before the pixels; publish stamps the size and a fresh token there and
 * counts one reader in. The handle it returns, id plus token, is checked by attach before a view
 * is given out. Destroying the view takes the reader off again, so inUse tells the writer whether
 * a published frame may still be read.
 */
#include "common/shared_frame.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <random>

namespace vorlenta {
namespace {

constexpr char kMagic[8] = {'V', 'R', 'L', 'F', 'R', 'A', 'M', '1'};
constexpr int64_t kMaxSide = 32768;

// Both processes map this, so its layout must be the same in each, and it must end before the
// pixels begin.
struct Header {
  char magic[8];
  int64_t token;
  int64_t width;
  int64_t height;
  std::atomic<int32_t> readers;
};
static_assert(sizeof(Header) <= kSharedFramePixelOffset);
static_assert(std::atomic<int32_t>::is_always_lock_free, "the reader count is shared between processes");

Header* header(uint8_t* base) { return reinterpret_cast<Header*>(base); }

int64_t newToken() {
  static std::mt19937_64 generator{(uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()};
  int64_t token;
  // The shift keeps the token from being negative. Zero is skipped because attach takes it as no
  // handle.
  do token = int64_t(generator() >> 1);
  while (token == 0);
  return token;
}

uint64_t nextSerial() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

}  // namespace

std::unique_ptr<SharedFrameSegment> SharedFrameSegment::create(size_t pixelBytes) {
  if (pixelBytes == 0 || pixelBytes > (size_t(1) << 34)) return nullptr;
  const int id = shmget(IPC_PRIVATE, kSharedFramePixelOffset + pixelBytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* base = shmat(id, nullptr, 0);
  // Marked for removal at once: it lives as long as someone (this process, the X
  // server, a reader) keeps it attached.
  shmctl(id, IPC_RMID, nullptr);
  // Tested after the removal mark, so a segment that could not be attached is freed as well.
  if (base == reinterpret_cast<void*>(-1)) return nullptr;
  auto* bytes = static_cast<uint8_t*>(base);
  Header* h = new (bytes) Header{};
  std::memcpy(h->magic, kMagic, sizeof kMagic);
  return std::unique_ptr<SharedFrameSegment>(new SharedFrameSegment(id, bytes, pixelBytes));
}

SharedFrameSegment::SharedFrameSegment(int id, uint8_t* base, size_t capacity)
    : id_(id), base_(base), capacity_(capacity), serial_(nextSerial()) {}

SharedFrameSegment::~SharedFrameSegment() { shmdt(base_); }

bool SharedFrameSegment::inUse() const { return header(base_)->readers.load() > 0; }

SharedFrameHandle SharedFrameSegment::publish(int width, int height) {
  Header* h = header(base_);
  h->width = width;
  h->height = height;
  h->token = newToken();
  // Counted here and not in attach, so the segment is already in use while the handle is on its
  // way.
  h->readers.fetch_add(1);
  return {id_, h->token};
}

std::unique_ptr<SharedFrameView> SharedFrameView::attach(const SharedFrameHandle& handle, int64_t width,
                                                         int64_t height, std::string* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = why;
    return nullptr;
  };
  if (handle.id < 0 || handle.id > INT32_MAX || handle.token == 0) return fail("no frame handle");
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return fail("bad frame size");
  // The side limits bound the pixels at 32768 * 32768 * 4 = 2^32 bytes, which needs the 64-bit
  // arithmetic.
  const uint64_t need = kSharedFramePixelOffset + uint64_t(width) * uint64_t(height) * 4;
  shmid_ds ds{};
  if (shmctl(int(handle.id), IPC_STAT, &ds) != 0) return fail("frame segment gone");
  if (ds.shm_perm.uid != geteuid()) return fail("frame segment of another user");
  if (uint64_t(ds.shm_segsz) < need) return fail("frame larger than its segment");
  // Linux still attaches a segment marked for removal as long as another process holds it.
  void* base = shmat(int(handle.id), nullptr, 0);
  if (base == reinterpret_cast<void*>(-1)) return fail("frame segment not attachable");
  auto* bytes = static_cast<uint8_t*>(base);
  Header* h = header(bytes);
  // A different token means that the segment was published again or the id reused, so the reader
  // count belongs to someone else and is left alone.
  if (std::memcmp(h->magic, kMagic, sizeof kMagic) != 0 || h->token != handle.token) {
    shmdt(base);
    return fail("stale frame handle");
  }
  if (h->width != width || h->height != height) {
    h->readers.fetch_sub(1);  // published for this reader: its count goes back
    shmdt(base);
    return fail("frame size differs from its handle");
  }
  return std::unique_ptr<SharedFrameView>(new SharedFrameView(bytes));
}

SharedFrameView::~SharedFrameView() {
  // The count lies in the segment, so it must drop before the memory is detached.
  header(base_)->readers.fetch_sub(1);
  shmdt(base_);
}

}  // namespace vorlenta
