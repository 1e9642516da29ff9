// Another program that owns the CLIPBOARD selection, for the tests and the benchmark
// of the paste's clipboard save. It serves the selection itself (over XCB), so that a
// test decides what it offers and how it answers:
//   clip_owner text                  text in UTF8_STRING, STRING and text/plain
//   clip_owner picture W H           a W x H picture as PNG, BMP, PPM and JPEG, and a caption
//   clip_owner big BYTES hint|nohint a caption and BYTES of application/x-big, sent in
//                                    pieces (INCR) that announce the size or not
//   clip_owner silent                owns the selection and answers nothing
//   clip_owner listonly              answers the list of targets, never a conversion
//   clip_owner listpicture           lists image/png alone and never converts it
//   clip_owner keep                  text, as "text", taken back whenever another client
//                                    takes the selection ("owned")
//   clip_owner targets N             a caption and N more targets application/x-t<i>, one
//                                    byte each
//   clip_owner repeat N              a caption, its UTF8_STRING listed N times
//   clip_owner offer T V [T V ...]   each target T with the value V, in that order: V as UTF-8
//                                    (as Latin-1 for STRING), or "@picture" for a 40 x 30
//                                    picture in T's encoding
//   clip_owner textlast              lists first application/x-slow (answered after 1.5 s),
//                                    application/x-silent (never answered), a 40 x 30 picture
//                                    as image/bmp and image/png, then its text "TEXT LAST" as
//                                    UTF8_STRING and STRING
//   clip_owner late MS MODE ...      MODE as above, every answer (its list of targets too)
//                                    sent MS ms after the request, as a slow remote clipboard
// A line "own" on its standard input makes it take the selection again ("owned").
// Large answers go in 256 KiB pieces. It writes "ready" once it owns the selection,
// "asked <target>" for every conversion request and "sent <target> <bytes>" after each
// piece (the running total), one line each; for a picture, "size <target> <bytes>" and
// "sha1 <target> <hex>" of each encoding first. "ready" and "owned" come once the server
// names it as the owner.
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <chrono>
#include <deque>
#include <poll.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr size_t kPiece = 256 * 1024;
xcb_connection_t* c = nullptr;

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

std::string atomName(xcb_atom_t a) {
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
  std::string s = r ? std::string(xcb_get_atom_name_name(r), size_t(xcb_get_atom_name_name_length(r))) : "";
  free(r);
  return s;
}

QByteArray encode(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, format);
  return out;
}

// A picture that compresses about as well as a photograph: smooth colour with noise.
QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QRandomGenerator gen(11);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int n = int(gen.bounded(24));
      line[x] = qRgb((x * 255 / w + n) & 0xff, (y * 255 / h + n) & 0xff, ((x + y) * 255 / (w + h)) & 0xff);
    }
  }
  return image;
}

struct Transfer {
  xcb_atom_t type;
  QByteArray data;
  size_t sent = 0;
  std::string target;
};

}  // namespace

int main(int processArgc, char** processArgv) {
  QCoreApplication app(processArgc, processArgv);  // image plugins
  int argc = processArgc;
  char** argv = processArgv;
  int lateMs = 0;
  if (argc > 3 && std::string(argv[1]) == "late") {
    lateMs = atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  const std::string mode = argc > 1 ? argv[1] : "text";
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 2;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), incr = atom("INCR");
  bool announceSize = true;

  std::vector<std::pair<xcb_atom_t, QByteArray>> offered;  // in the order listed
  if (mode == "text" || mode == "listonly" || mode == "keep") {
    offered = {{atom("UTF8_STRING"), QByteArray("ORIG 原文")},
               {XCB_ATOM_STRING, QByteArray("ORIG ?")},
               {atom("text/plain"), QByteArray("ORIG 原文")}};
    if (mode == "listonly") {
      offered.push_back({atom("image/png"), QByteArray("x")});
      for (const char* extra : {"application/x-a", "application/x-b", "application/x-c"})
        offered.push_back({atom(extra), QByteArray("x")});
    }
  } else if (mode == "listpicture") {
    offered = {{atom("image/png"), QByteArray("x")}};
  } else if (mode == "picture" && argc > 3) {
    const QImage image = picture(atoi(argv[2]), atoi(argv[3]));
    offered = {{atom("UTF8_STRING"), QByteArray("caption")},
               {atom("image/png"), encode(image, "PNG")},
               {atom("image/bmp"), encode(image, "BMP")},
               {atom("image/x-portable-pixmap"), encode(image, "PPM")},
               {atom("image/jpeg"), encode(image, "JPEG")}};
    for (const auto& [a, bytes] : offered) {
      std::printf("size %s %lld\n", atomName(a).c_str(), qint64(bytes.size()));
      std::printf("sha1 %s %s\n", atomName(a).c_str(),
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().constData());
    }
  } else if (mode == "big" && argc > 2) {
    QByteArray big(qsizetype(atoll(argv[2])), 'b');
    offered = {{atom("UTF8_STRING"), QByteArray("caption")}, {atom("application/x-big"), big}};
    announceSize = !(argc > 3 && std::string(argv[3]) == "nohint");
  } else if ((mode == "targets" || mode == "repeat") && argc > 2) {
    offered = {{atom("UTF8_STRING"), QByteArray("caption")}};
    const long n = atol(argv[2]);
    if (mode == "targets") {
      std::vector<xcb_intern_atom_cookie_t> cookies;
      for (long i = 0; i < n; ++i) {
        const std::string name = "application/x-t" + std::to_string(i);
        cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()));
      }
      for (auto cookie : cookies) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
        if (r) offered.push_back({r->atom, QByteArray("t")});
        free(r);
      }
    }
  } else if (mode == "offer") {
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string target = argv[i], value = argv[i + 1];
      QByteArray bytes = QByteArray::fromStdString(value);
      if (value == "@picture") {
        const QByteArray format = QByteArray::fromStdString(target).mid(target.find('/') + 1).toUpper();
        bytes = encode(picture(40, 30), format == "X-PORTABLE-PIXMAP" ? "PPM" : format.constData());
      } else if (target == "STRING") {
        bytes = QString::fromStdString(value).toLatin1();
      }
      offered.push_back({target == "STRING" ? xcb_atom_t(XCB_ATOM_STRING) : atom(target.c_str()), bytes});
    }
  } else if (mode == "textlast") {
    const QImage image = picture(40, 30);
    offered = {{atom("application/x-slow"), QByteArray("slow")},
               {atom("application/x-silent"), QByteArray("silent")},
               {atom("image/bmp"), encode(image, "BMP")},
               {atom("image/png"), encode(image, "PNG")},
               {atom("UTF8_STRING"), QByteArray("TEXT LAST")},
               {XCB_ATOM_STRING, QByteArray("TEXT LAST")}};
    for (const auto& [a, bytes] : offered) std::printf("size %s %lld\n", atomName(a).c_str(), qint64(bytes.size()));
  } else if (mode != "silent") {
    return 2;
  }
  const xcb_atom_t slow = atom("application/x-slow"), silent = atom("application/x-silent");
  using Clock = std::chrono::steady_clock;
  std::deque<std::pair<Clock::time_point, xcb_selection_request_event_t>> deferred;  // answered later
  // The list of targets a TARGETS request gets.
  std::vector<xcb_atom_t> list{targets};
  for (const auto& o : offered) list.push_back(o.first);
  if (mode == "repeat") list.insert(list.end(), size_t(atol(argv[2])), offered.front().first);

  auto own = [&](const char* report) {
    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owned = r && r->owner == w;
    free(r);
    std::printf("%s\n", owned ? report : "not owned");
    std::fflush(stdout);
  };
  own("ready");

  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers;
  // Answers a conversion request (or leaves it unanswered, as the mode says).
  auto answer = [&](const xcb_selection_request_event_t* req) {
    xcb_atom_t property = XCB_NONE;
    const QByteArray* data = nullptr;
    for (const auto& [a, bytes] : offered)
      if (a == req->target) data = &bytes;
    if (mode == "silent" || ((mode == "listonly" || mode == "listpicture") && req->target != targets)) {
      return;
    }
    if (req->target == targets) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, req->property, XCB_ATOM_ATOM, 32,
                          uint32_t(list.size()), list.data());
      property = req->property;
    } else if (data && size_t(data->size()) <= kPiece) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, req->property, req->target, 8,
                          uint32_t(data->size()), data->constData());
      property = req->property;
    } else if (data) {
      const uint32_t hint = announceSize ? uint32_t(data->size()) : 0;
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, req->property, incr, 32, 1, &hint);
      transfers[{req->requestor, req->property}] = Transfer{req->target, *data, 0, atomName(req->target)};
      property = req->property;
    }
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = req->time;
    n.requestor = req->requestor;
    n.selection = req->selection;
    n.target = req->target;
    n.property = property;
    xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
  };
  std::string input;
  bool stdinOpen = true;
  for (;;) {
    while (!deferred.empty() && deferred.front().first <= Clock::now()) {
      answer(&deferred.front().second);
      deferred.pop_front();
    }
    xcb_generic_event_t* ev = xcb_poll_for_event(c);
    if (!ev) {
      if (xcb_connection_has_error(c)) break;
      pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
      const long long wait = deferred.empty() ? -1
          : std::chrono::duration_cast<std::chrono::milliseconds>(deferred.front().first - Clock::now()).count() + 1;
      poll(fds, 2, int(std::max(wait, deferred.empty() ? -1ll : 0ll)));
      if (fds[1].revents & POLLIN) {
        char buf[64];
        const ssize_t n = read(0, buf, sizeof buf);
        if (n > 0) input.append(buf, size_t(n));
        else stdinOpen = false;
        for (size_t eol; (eol = input.find('\n')) != std::string::npos; input.erase(0, eol + 1)) {
          if (input.compare(0, eol, "own") == 0) own("owned");
        }
      } else if (fds[1].revents & (POLLHUP | POLLERR)) {
        stdinOpen = false;
      }
      continue;
    }
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
      auto* req = reinterpret_cast<xcb_selection_request_event_t*>(ev);
      std::printf("asked %s\n", atomName(req->target).c_str());
      std::fflush(stdout);
      if (req->target == silent) {
        free(ev);
        continue;
      }
      if (req->target == slow || lateMs > 0) {
        deferred.emplace_back(Clock::now() + std::chrono::milliseconds(lateMs > 0 ? lateMs : 1500), *req);
        free(ev);
        continue;
      }
      answer(req);
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      auto it = transfers.find({p->window, p->atom});
      if (it != transfers.end() && p->state == XCB_PROPERTY_DELETE) {
        Transfer& t = it->second;
        const size_t n = std::min(kPiece, size_t(t.data.size()) - t.sent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, p->window, p->atom, t.type, 8, uint32_t(n),
                            t.data.constData() + t.sent);
        t.sent += n;
        std::printf("sent %s %zu\n", t.target.c_str(), t.sent);
        std::fflush(stdout);
        if (n == 0) transfers.erase(it);
        xcb_flush(c);
      }
    } else if (type == XCB_SELECTION_CLEAR) {
      std::printf("lost\n");
      std::fflush(stdout);
      if (mode == "keep") own("owned");
    }
    free(ev);
  }
  return 0;
}
