// The window stack of a real desktop: a private Xvfb with openbox, windows made by the
// test with their EWMH types and states. The stack reads them top first with their
// frames, roles and states, and the pickable list and the window at a point follow
// the stacking order.
//
// The test starts its own server (-displayfd) and window manager, and runs the toolkit
// on that display.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/capture/window_list.h"
#include "host/platform/linux/x11_connection.h"
#include "host/platform/window_stack.h"
#include "support/private_xvfb.h"

using namespace host;
using platform::PixelRect;
using platform::StackedWindow;
using platform::WindowRole;

namespace {

// The test's own client, as another program on the desktop.
class Client {
 public:
  Client() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~Client() { xcb_disconnect(c_); }

  xcb_window_t create(int x, int y, int w, int h, const char* type = nullptr) {
    const xcb_window_t id = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Ask for the position given here.
    uint32_t hints[18] = {1 | 2 | 4 | 8};  // USPosition, USSize, PPosition, PSize
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = uint32_t(w);
    hints[4] = uint32_t(h);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (type) {
      const xcb_atom_t t = platform::x11::atom(c_, type);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, platform::x11::atom(c_, "_NET_WM_WINDOW_TYPE"),
                          XCB_ATOM_ATOM, 32, 1, &t);
    }
    xcb_map_window(c_, id);
    sync();
    return id;
  }
  // Asks the window manager to minimise the window (ICCCM WM_CHANGE_STATE, iconic).
  void iconify(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = platform::x11::atom(c_, "WM_CHANGE_STATE");
    e.data.data32[0] = 3;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    sync();
  }
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30000) {
    if (done()) return true;
    QThread::msleep(50);
  }
  return false;
}

const StackedWindow* find(const std::vector<StackedWindow>& s, uint64_t id) {
  for (const StackedWindow& w : s)
    if (w.id == id) return &w;
  return nullptr;
}

size_t indexOf(const std::vector<StackedWindow>& s, uint64_t id) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].id == id) return i;
  return s.size();
}

}  // namespace

TEST(AnnotateX11, TheStackUnderOpenboxIsReadTopFirstWithRolesAndStates) {
  QProcess wm;
  wm.start("openbox", {});
  ASSERT_TRUE(wm.waitForStarted());
  std::unique_ptr<platform::WindowStack> stack = platform::createWindowStack();
  ASSERT_TRUE(stack);
  Client client;
  // Openbox is up once it lists the first window.
  const xcb_window_t a = client.create(100, 100, 300, 200);
  ASSERT_TRUE(waitFor([&] { return find(stack->windows({}), a); }));
  const xcb_window_t b = client.create(200, 150, 300, 200);
  const xcb_window_t dock = client.create(0, 1040, 1920, 40, "_NET_WM_WINDOW_TYPE_DOCK");
  const xcb_window_t tool = client.create(250, 180, 50, 50, "_NET_WM_WINDOW_TYPE_UTILITY");
  const xcb_window_t mini = client.create(600, 600, 100, 100);
  ASSERT_TRUE(waitFor([&] { return find(stack->windows({}), mini) && find(stack->windows({}), tool); }));
  std::vector<StackedWindow> s;
  ASSERT_TRUE(waitFor([&] {
    client.iconify(mini);  // again until the window manager has taken the window over
    s = stack->windows({a});
    const StackedWindow* m = find(s, mini);
    return m && (m->minimized || !m->visible);
  })) << (find(s, mini) ? "listed" : "not listed") << " " << s.size();

  // Top first: the later window above the earlier one.
  EXPECT_LT(indexOf(s, b), indexOf(s, a));
  EXPECT_TRUE(find(s, a)->own);
  EXPECT_EQ(find(s, dock)->role, WindowRole::Dock);
  EXPECT_EQ(find(s, tool)->role, WindowRole::Tool);
  const StackedWindow* bw = find(s, b);
  ASSERT_TRUE(bw->rectKnown);
  EXPECT_TRUE(bw->visible);
  // The frame holds the client area.
  EXPECT_LE(bw->rect.left, 200);
  EXPECT_LE(bw->rect.top, 150);
  EXPECT_GE(bw->rect.right - bw->rect.left, 300);
  EXPECT_GE(bw->rect.bottom - bw->rect.top, 200);

  const std::vector<platform::MonitorRecord> monitors{{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}};
  size_t trays = 0, windows = 0;
  const std::vector<PixelRect> rects = capture::pickableRects(s, monitors, &trays, &windows);
  EXPECT_EQ(trays, 1u);
  EXPECT_EQ(rects.front(), find(s, dock)->rect);
  EXPECT_EQ(rects.back(), (PixelRect{0, 0, 1920, 1040}));
  // Neither our own window nor the minimised one is offered.
  EXPECT_EQ(std::count(rects.begin(), rects.end(), find(s, a)->rect), 0);
  EXPECT_EQ(std::count(rects.begin(), rects.end(), find(s, mini)->rect), 0);
  EXPECT_EQ(std::count(rects.begin(), rects.end(), bw->rect), 1);

  // The utility window over b is looked through.
  EXPECT_EQ(capture::windowRectAt(s, 260, 190), bw->rect);
  wm.terminate();
  wm.waitForFinished(3000);
}

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "1920x1080x24"); }
