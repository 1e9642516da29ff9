#include "host/platform/linux/x11_clipboard_reader.h"

#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <unordered_set>
#include <sys/mman.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace host::platform::x11 {

// Named so that its helpers meet no others when sources are compiled together.
namespace selection_read {

using SteadyClock = std::chrono::steady_clock;

struct FreeReply {
  void operator()(void* p) const { free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

constexpr const char* kProtocolTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                            "INSERT_SELECTION", "INSERT_PROPERTY"};
constexpr const char* kObjectTargets[] = {"PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP", "WINDOW"};
// The text targets that become one "text/plain" item, best first; the last two hold
// Latin-1.
constexpr const char* kTextTargets[] = {"UTF8_STRING", "text/plain", "STRING", "TEXT"};
constexpr char kTextFormat[] = "text/plain";
constexpr char kQtImageFormat[] = "application/x-qt-image";
constexpr char kPreferredPicture[] = "image/png";

bool isOneOf(const std::string& name, const auto& list) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* n) { return name == n; });
}

bool isLatin1Text(const std::string& name) { return name == "STRING" || name == "TEXT"; }

// A picture encoding that can be kept: the toolkit reads it and writes the others from it.
bool isKeepablePicture(const std::string& mime) {
  return mime != kQtImageFormat && isConvertiblePictureFormat(mime) &&
         !QImageReader::imageFormatsForMimeType(QByteArray::fromStdString(mime)).isEmpty();
}

// Encodings that hold a picture's pixels as they are: only from one of these are the
// owner's other encodings made. A picture kept in a lossy encoding (JPEG, when the PNG
// was too large) comes back in that encoding alone, never under a lossless name.
bool isLosslessPicture(const std::string& mime) {
  return mime == kPreferredPicture || mime == "image/bmp" || mime == "image/x-portable-pixmap";
}

// Names asked of the X server at a time, between two looks at the deadline.
constexpr size_t kNameBatch = 64;

// Room for `size` bytes with its pages made present at once: a large buffer whose
// pages are first touched one by one, as each piece of a transfer lands, costs a page
// fault per 4 KiB (most of a large transfer's time where faults are dear, as in a
// virtual machine). Huge pages where the system gives them for the asking.
void reserveTouched(std::vector<uint8_t>& out, size_t size) {
  out.reserve(size);
  constexpr uintptr_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(out.data()), end = begin + size;
  const uintptr_t hugeBegin = (begin + kHuge - 1) & ~(kHuge - 1), hugeEnd = end & ~(kHuge - 1);
  if (hugeEnd > hugeBegin) madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  const uintptr_t pageBegin = (begin + kPage - 1) & ~(kPage - 1), pageEnd = end & ~(kPage - 1);
  if (pageEnd > pageBegin) madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_WRITE);
#endif
}

enum class Kind { Text, Picture, Raw };
struct Slot {
  std::string format;
  Kind kind = Kind::Raw;
  xcb_atom_t atom = XCB_NONE;  // Raw: its target
};

class SelectionReader {
 public:
  SelectionReader(xcb_connection_t* c, const ClipSnapshotLimits& limits, ClipReadReport* report)
      : c_(c), limits_(limits), report_(report),
        deadline_(SteadyClock::now() + std::chrono::milliseconds(std::max(0, limits.timeMs))) {}
  ~SelectionReader() {
    if (window_) xcb_destroy_window(c_, window_);
    xcb_flush(c_);
  }

  ClipSnapshot read() {
    const std::optional<std::vector<xcb_atom_t>> atoms = listTargets();
    if (!atoms) return {};
    return readSlots(plan(*atoms));
  }

  // Only what `want` needs, in the order the reader prefers it: no other target of the
  // owner is asked for.
  ClipSnapshot readFor(ClipWant want) {
    const std::optional<std::vector<xcb_atom_t>> atoms = listTargets();
    if (!atoms) return {};
    const std::vector<Slot> entries = plan(*atoms);
    ClipSnapshot out;
    auto rawOf = [&](const std::string& format) -> const Slot* {
      for (const Slot& s : entries)
        if (s.kind == Kind::Raw && s.format == format) return &s;
      return nullptr;
    };
    std::vector<uint8_t> bytes;
    if (want == ClipWant::Text) {
      report_->offered = !textSources_.empty() || rawOf("text/plain;charset=utf-8") || rawOf("text/markdown");
      for (const auto& [name, atom] : textSources_) {
        if (fetch(atom, room(), bytes)) {
          if (isLatin1Text(name)) toUtf8(bytes);
          out.push_back({kTextFormat, std::move(bytes), {}});
          break;
        }
        if (timedOut()) break;
      }
      for (const char* format : {"text/plain;charset=utf-8", "text/markdown"}) {
        if (!out.empty() || timedOut()) break;
        if (const Slot* slot = rawOf(format); slot && fetch(slot->atom, room(), bytes))
          out.push_back({format, std::move(bytes), {}});
      }
    } else {
      report_->offered = !pictureSources_.empty() || rawOf(kQtImageFormat);
      for (const auto& [name, atom] : pictureSources_) {
        if (fetch(atom, room(), bytes)) {
          out.push_back({name, std::move(bytes), {}});
          break;
        }
        if (timedOut()) break;
      }
      // Without an encoding the toolkit reads, the toolkit's own picture as it is.
      if (const Slot* slot = rawOf(kQtImageFormat); out.empty() && !timedOut() && slot && fetch(slot->atom, room(), bytes))
        out.push_back({kQtImageFormat, std::move(bytes), {}});
    }
    for (const ClipItem& item : out) used_ += item.bytes.size();
    report_->bytes = used_;
    return out;
  }

 private:
  static void toUtf8(std::vector<uint8_t>& latin1) {
    const QByteArray utf8 =
        QString::fromLatin1(reinterpret_cast<const char*>(latin1.data()), qsizetype(latin1.size())).toUtf8();
    latin1.assign(utf8.begin(), utf8.end());
  }

  // The owner's list of targets, read to its bound, each target it names once; none when
  // there is no owner or the read ended.
  std::optional<std::vector<xcb_atom_t>> listTargets() {
    clipboard_ = intern("CLIPBOARD");
    incr_ = intern("INCR");
    const xcb_atom_t targets = intern("TARGETS");
    property_ = nextProperty();
    if (timedOut()) return std::nullopt;
    auto owner = reply<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(c_, clipboard_).sequence);
    if (!owner || owner->owner == XCB_NONE) {
      if (owner) report_->noOwner = true;
      return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

    // The list is read to its bound only, and each target it names is looked at once.
    std::vector<uint8_t> list;
    const size_t listBound = std::min(limits_.listBytes, limits_.itemBytes) & ~size_t(sizeof(xcb_atom_t) - 1);
    if (!fetch(targets, listBound, list, true)) return std::nullopt;
    std::vector<xcb_atom_t> atoms;
    std::unordered_set<xcb_atom_t> listed;
    for (size_t at = 0; at + sizeof(xcb_atom_t) <= list.size(); at += sizeof(xcb_atom_t)) {
      xcb_atom_t a;
      std::memcpy(&a, list.data() + at, sizeof a);
      if (a == XCB_NONE || !listed.insert(a).second) continue;
      if (atoms.size() >= size_t(std::max(0, limits_.targets))) {
        ++report_->overBound;
        break;
      }
      atoms.push_back(a);
    }
    std::vector<uint8_t>().swap(list);
    if (timedOut()) return std::nullopt;
    return atoms;
  }

  // The reply to a request, waited for until the read's deadline at most: the server
  // answers at once, but a stalled one must not hold the read past its bound. Null for
  // an error, a broken connection or the deadline.
  template <class R>
  Reply<R> reply(unsigned int sequence) {
    xcb_flush(c_);
    for (;;) {
      void* r = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(c_, sequence, &r, &error)) {
        free(error);
        return Reply<R>(static_cast<R*>(r));
      }
      if (xcb_connection_has_error(c_)) return nullptr;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now()).count();
      if (left <= 0) {
        report_->timedOut = true;
        xcb_discard_reply(c_, sequence);
        return nullptr;
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left, 1000)));
    }
  }

  xcb_atom_t intern(const std::string& name) {
    if (timedOut()) return XCB_NONE;
    auto r = reply<xcb_intern_atom_reply_t>(xcb_intern_atom(c_, 0, uint16_t(name.size()), name.data()).sequence);
    return r ? r->atom : XCB_NONE;
  }

  // The property the owner writes into. A transfer left unfinished keeps its owner
  // writing into its property for a while: the reads after it use another one.
  xcb_atom_t nextProperty() { return intern("_VRLNT_CLIP_SNAPSHOT_" + std::to_string(properties_++)); }

  // The targets' names, asked a batch at a time; those not known when the time is up
  // stay empty (and are not read).
  std::vector<std::string> names(const std::vector<xcb_atom_t>& atoms) {
    std::vector<std::string> out(atoms.size());
    std::vector<unsigned int> asked;
    for (size_t begin = 0; begin < atoms.size() && !timedOut(); begin += kNameBatch) {
      const size_t end = std::min(atoms.size(), begin + kNameBatch);
      asked.clear();
      for (size_t i = begin; i < end; ++i) asked.push_back(xcb_get_atom_name(c_, atoms[i]).sequence);
      for (size_t i = begin; i < end; ++i) {
        if (timedOut()) {
          xcb_discard_reply(c_, asked[i - begin]);
          continue;
        }
        if (auto r = reply<xcb_get_atom_name_reply_t>(asked[i - begin]))
          out[i].assign(xcb_get_atom_name_name(r.get()), size_t(xcb_get_atom_name_name_length(r.get())));
      }
    }
    return out;
  }

  std::vector<Slot> plan(const std::vector<xcb_atom_t>& atoms) {
    const std::vector<std::string> atomNames = names(atoms);
    std::vector<Slot> entries;
    std::unordered_set<std::string> formats;
    auto seen = [&](const std::string& format) { return formats.count(format) != 0; };
    auto add = [&](Slot slot) {
      formats.insert(slot.format);
      entries.push_back(std::move(slot));
    };
    for (size_t i = 0; i < atoms.size(); ++i) {
      const std::string& name = atomNames[i];
      if (atoms[i] == XCB_NONE || name.empty() || isOneOf(name, kProtocolTargets)) continue;
      if (isOneOf(name, kObjectTargets)) {
        ++report_->skippedObjects;
        continue;
      }
      if (isOneOf(name, kTextTargets)) {
        textSources_.emplace_back(name, atoms[i]);
        if (!seen(kTextFormat)) add({kTextFormat, Kind::Text});
        continue;
      }
      if (seen(name)) continue;
      if (isConvertiblePictureFormat(name)) {
        add({name, Kind::Picture, atoms[i]});
        if (isKeepablePicture(name)) pictureSources_.emplace_back(name, atoms[i]);
        continue;
      }
      add({name, Kind::Raw, atoms[i]});
    }
    auto rank = [](const std::vector<std::pair<std::string, xcb_atom_t>>& sources, auto order) {
      std::vector<std::pair<std::string, xcb_atom_t>> sorted = sources;
      std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return order(a.first) < order(b.first); });
      return sorted;
    };
    textSources_ = rank(textSources_, [](const std::string& n) {
      return std::find_if(std::begin(kTextTargets), std::end(kTextTargets), [&](const char* t) { return n == t; }) -
             std::begin(kTextTargets);
    });
    pictureSources_ = rank(pictureSources_, [](const std::string& n) { return n == kPreferredPicture ? 0 : 1; });
    // Without an encoding to keep, the toolkit's own picture is read as it is.
    if (pictureSources_.empty()) {
      for (Slot& s : entries)
        if (s.kind == Kind::Picture && s.format == kQtImageFormat) s.kind = Kind::Raw;
    }
    return entries;
  }

  ClipSnapshot readSlots(const std::vector<Slot>& entries) {
    ClipSnapshot snapshot;
    bool pictureRead = false;
    std::string kept;  // the picture encoding that was read
    for (const Slot& slot : entries) {
      if (timedOut()) break;
      std::vector<uint8_t> bytes;
      if (slot.kind == Kind::Text) {
        for (const auto& [name, atom] : textSources_) {
          if (fetch(atom, room(), bytes)) {
            if (isLatin1Text(name)) toUtf8(bytes);
            break;
          }
          if (timedOut()) break;
        }
      } else if (slot.kind == Kind::Picture) {
        if (!pictureRead) {
          pictureRead = true;
          for (const auto& [name, atom] : pictureSources_) {
            std::vector<uint8_t> picture;
            if (fetch(atom, room(), picture)) {
              kept = name;
              used_ += picture.size();
              keptBytes_ = std::move(picture);
              break;
            }
            if (timedOut()) break;
          }
        }
        continue;  // placed below, once it is known which encoding was kept
      } else {
        fetch(slot.atom, room(), bytes);
      }
      if (bytes.empty()) continue;
      used_ += bytes.size();
      snapshot.push_back({slot.format, std::move(bytes), {}});
    }
    if (!kept.empty()) {
      // The picture's encodings in the owner's order, among the other items where the
      // owner listed the first of them; made from the kept one only when it is lossless.
      ClipSnapshot pictures;
      for (const Slot& slot : entries) {
        if (slot.kind != Kind::Picture) continue;
        if (slot.format == kept) pictures.push_back({kept, std::move(keptBytes_), {}});
        else if (isLosslessPicture(kept)) pictures.push_back({slot.format, {}, kept});
      }
      size_t at = 0;
      for (const Slot& slot : entries) {
        if (slot.kind == Kind::Picture) break;
        if (at < snapshot.size() && snapshot[at].format == slot.format) ++at;
      }
      snapshot.insert(snapshot.begin() + ptrdiff_t(at), std::make_move_iterator(pictures.begin()),
                      std::make_move_iterator(pictures.end()));
    }
    report_->bytes = used_;
    return snapshot;
  }

  size_t room() const { return std::min(limits_.itemBytes, limits_.totalBytes > used_ ? limits_.totalBytes - used_ : 0); }
  bool timedOut() {
    if (!report_->timedOut && SteadyClock::now() >= deadline_) report_->timedOut = true;
    return report_->timedOut;
  }

  // Waits for an event that `match` takes; false when the owner's wait or the whole
  // read's time ends first (which ends the read) or the connection breaks.
  template <class F>
  bool waitEvent(F&& match) {
    if (timedOut()) return false;
    const SteadyClock::time_point until =
        std::min(deadline_, SteadyClock::now() + std::chrono::milliseconds(std::max(0, limits_.waitMs)));
    for (;;) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
        Reply<xcb_generic_event_t> event(ev);
        if (match(event.get())) return true;
      }
      if (xcb_connection_has_error(c_)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
      if (left <= 0) {
        report_->timedOut = true;
        return false;
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left, 1000)));
    }
  }

  // Asks the owner for `target` and reads the answer into `out` when it has 1 to `bound`
  // bytes; false otherwise (refused, empty, too large, no answer in time). With
  // `prefix`, a larger answer gives its first `bound` bytes.
  bool fetch(xcb_atom_t target, size_t bound, std::vector<uint8_t>& out, bool prefix = false) {
    out.clear();
    if (timedOut()) return false;
    if (bound == 0) {
      ++report_->overBound;
      return false;
    }
    xcb_convert_selection(c_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    xcb_atom_t answered = XCB_NONE;
    const bool notified = waitEvent([&](xcb_generic_event_t* ev) {
      if ((ev->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
      auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
      if (n->requestor != window_ || n->selection != clipboard_ || n->target != target) return false;
      answered = n->property;
      return true;
    });
    if (!notified || answered == XCB_NONE) return false;
    auto head = reply<xcb_get_property_reply_t>(
        xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0).sequence);
    if (!head) return false;
    if (head->type == incr_) return fetchIncremental(bound, out, prefix);
    const size_t size = head->bytes_after;
    if (size == 0 || (size > bound && !prefix)) {
      if (size > bound) ++report_->overBound;
      xcb_delete_property(c_, window_, property_);
      return false;
    }
    const size_t wanted = std::min(size, bound);
    auto all = reply<xcb_get_property_reply_t>(
        xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t((wanted + 3) / 4)).sequence);
    if (size > bound) {
      // Only a property read to its end is deleted by the read.
      ++report_->overBound;
      xcb_delete_property(c_, window_, property_);
    }
    if (!all) return false;
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(all.get()));
    out.assign(data, data + std::min(wanted, size_t(xcb_get_property_value_length(all.get()))));
    return !out.empty();
  }

  // The INCR protocol: the owner announces a size, and after each deletion of the
  // property writes the next piece; an empty piece ends the transfer. With `prefix`, a
  // transfer that goes past `bound` is left there and gives its first `bound` bytes.
  bool fetchIncremental(size_t bound, std::vector<uint8_t>& out, bool prefix) {
    auto announce = reply<xcb_get_property_reply_t>(
        xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1).sequence);
    if (!announce) return false;
    uint32_t announced = 0;
    if (xcb_get_property_value_length(announce.get()) >= 4)
      std::memcpy(&announced, xcb_get_property_value(announce.get()), 4);
    if (announced > bound && !prefix) {
      // Never started: the owner gives up on its own.
      abandon();
      return false;
    }
    reserveTouched(out, std::min<size_t>(announced, bound));
    xcb_delete_property(c_, window_, property_);
    xcb_flush(c_);
    for (;;) {
      const bool more = waitEvent([&](xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* n = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        return n->window == window_ && n->atom == property_ && n->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!more) {
        out.clear();
        out.shrink_to_fit();
        abandon(false);
        return false;
      }
      const size_t left = bound - out.size();
      auto piece = reply<xcb_get_property_reply_t>(
          xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                           uint32_t(std::min<size_t>(left / 4 + 1, UINT32_MAX / 4)))
              .sequence);
      if (!piece) {
        out.clear();
        abandon(false);
        return false;
      }
      const size_t length = size_t(xcb_get_property_value_length(piece.get()));
      if (piece->bytes_after > 0 || length > left) {
        if (prefix) {
          const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(piece.get()));
          out.insert(out.end(), data, data + std::min(length, left));
          abandon();
          return !out.empty();
        }
        out.clear();
        out.shrink_to_fit();
        abandon();
        return false;
      }
      if (length == 0) return !out.empty();
      const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(piece.get()));
      out.insert(out.end(), data, data + length);
    }
  }

  void abandon(bool overBound = true) {
    if (overBound) ++report_->overBound;
    property_ = nextProperty();
  }

  xcb_connection_t* c_;
  ClipSnapshotLimits limits_;
  ClipReadReport* report_;
  SteadyClock::time_point deadline_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE, incr_ = XCB_NONE, property_ = XCB_NONE;
  int properties_ = 0;
  size_t used_ = 0;
  std::vector<std::pair<std::string, xcb_atom_t>> textSources_, pictureSources_;
  std::vector<uint8_t> keptBytes_;
};

}  // namespace selection_read

bool isConvertiblePictureFormat(const std::string& mime) {
  if (mime == selection_read::kQtImageFormat) return true;
  if (mime.rfind("image/", 0) != 0) return false;
  return !QImageWriter::imageFormatsForMimeType(QByteArray::fromStdString(mime)).isEmpty();
}

namespace {

template <class Read>
ClipSnapshot withReader(const char* display, const ClipSnapshotLimits& limits, ClipReadReport* report, Read&& read) {
  ClipReadReport local;
  ClipReadReport* r = report ? report : &local;
  xcb_connection_t* c = xcb_connect(display, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    r->failed = true;
    return {};
  }
  ClipSnapshot snapshot;
  const auto start = std::chrono::steady_clock::now();
  {
    selection_read::SelectionReader reader(c, limits, r);
    snapshot = read(reader);
  }
  r->elapsedMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  xcb_disconnect(c);
  return snapshot;
}

}  // namespace

ClipSnapshot readClipboardSelection(const char* display, const ClipSnapshotLimits& limits, ClipReadReport* report) {
  return withReader(display, limits, report, [](selection_read::SelectionReader& r) { return r.read(); });
}

ClipSnapshot readClipboardFor(const char* display, ClipWant want, const ClipSnapshotLimits& limits, ClipReadReport* report) {
  return withReader(display, limits, report, [want](selection_read::SelectionReader& r) { return r.readFor(want); });
}

}  // namespace host::platform::x11
