// "vorlenta/system" through its channel, over the real Linux back-ends: power
// actions reach a fake logind on a private bus (or a recording systemctl), programs
// and documents reach recording stand-ins on PATH.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/channels/system.h"
#include "host/channels/system_channel.h"
#include "host/platform/linux/logind_power_control.h"
#include "host/platform/linux/xdg_program_launcher.h"
#include "shell_test_support.h"
#include "support/qt_test_util.h"

using namespace shelltest;
using engine::EncodableMap;
using engine::EncodableValue;
using Args = std::vector<std::string>;
namespace systemWire = vorlenta::channels::system;

namespace {

class SystemChannelTest : public ::testing::Test {
 protected:
  // The power control talks to `bus` (a private one) unless told to use none.
  void startService(bool withBus = true) {
    QDBusConnection connection = withBus ? bus.connect("client") : QDBusConnection(QStringLiteral("none"));
    power = std::make_unique<host::platform::LogindPowerControl>(connection);
    service = std::make_unique<host::SystemService>(link.host(), launcher, *power);
  }
  EncodableValue call(const std::string& method, EncodableValue args = {}) {
    return link.call(systemWire::kChannel, method, std::move(args));
  }
  EncodableValue exec(const std::string& path, const std::string& args = {}) {
    return call(systemWire::kExecuteExec, EncodableMap{{systemWire::kArgPath, path}, {systemWire::kArgArgs, args}});
  }

  TestDesktop desktop;
  FakePrograms programs{{"xdg-open", "systemctl", "fakeapp", "fakebrowser"}};
  PrivateBus bus;
  FakeLogind logind;
  Link link;
  host::platform::XdgProgramLauncher launcher;
  std::unique_ptr<host::platform::LogindPowerControl> power;
  std::unique_ptr<host::SystemService> service;
};

}  // namespace

TEST_F(SystemChannelTest, ShutdownActsOnlyOnTheExactWords) {
  QDBusConnection served = serve(bus, "org.freedesktop.login1", "/org/freedesktop/login1", &logind);
  startService();
  struct Case { EncodableValue args; bool answer; const char* logindCall; } cases[] = {
      {EncodableMap{{systemWire::kArgAction, "shutdown"}}, true, "PowerOff(false)"},
      {EncodableMap{{systemWire::kArgAction, "restart"}}, true, "Reboot(false)"},
      {EncodableValue(), false, nullptr},                          // no argument: nothing happens
      {EncodableMap{{systemWire::kArgAction, 1}}, false, nullptr},
      {EncodableMap{{systemWire::kArgAction, "Restart"}}, false, nullptr},
      {EncodableMap{{systemWire::kArgAction, "SHUTDOWN"}}, false, nullptr},
      {EncodableMap{{systemWire::kArgAction, ""}}, false, nullptr},
      {EncodableMap{{systemWire::kArgAction, "logoff"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    logind.calls.clear();
    EXPECT_EQ(call(systemWire::kExecuteShutdown, c.args), EncodableValue(c.answer)) << engine::debugString(c.args);
    EXPECT_EQ(logind.calls, c.logindCall ? QStringList{c.logindCall} : QStringList()) << engine::debugString(c.args);
  }
  EXPECT_TRUE(programs.calls().empty());  // logind took every accepted action
}

TEST_F(SystemChannelTest, ShutdownFallsBackToSystemctl) {
  logind.refuse = true;
  QDBusConnection served = serve(bus, "org.freedesktop.login1", "/org/freedesktop/login1", &logind);
  startService();
  EXPECT_EQ(call(systemWire::kExecuteShutdown, EncodableMap{{systemWire::kArgAction, "restart"}}), EncodableValue(true));
  EXPECT_EQ(logind.calls, QStringList{"Reboot(false)"});
  EXPECT_EQ(programs.waitForCalls(1), (std::vector<Args>{{"systemctl", "reboot"}}));

  // No bus at all: straight to systemctl; without systemctl either, false.
  startService(false);
  EXPECT_EQ(call(systemWire::kExecuteShutdown, EncodableMap{{systemWire::kArgAction, "shutdown"}}), EncodableValue(true));
  EXPECT_EQ(programs.waitForCalls(2).back(), (Args{"systemctl", "poweroff"}));
  QFile::remove(programs.dir() + "/systemctl");
  hosttest::ScopedEnv onlyFakes("PATH", programs.dir().toUtf8());
  EXPECT_EQ(call(systemWire::kExecuteShutdown, EncodableMap{{systemWire::kArgAction, "shutdown"}}), EncodableValue(false));
}

TEST_F(SystemChannelTest, ExecStartsLaunchersProgramsAndDocuments) {
  startService();
  const QString folder = desktop.root() + "/files";
  QDir().mkpath(folder);
  const QString doc = desktop.write("files/报告 1.txt", "text");
  const QString entry = desktop.writeLauncher("files/app.desktop",
                                              "[Desktop Entry]\nType=Application\nName=App\nIcon=app-icon\n"
                                              "Exec=fakeapp --name=%c \"a b\" %f %i\n");
  const QString link =
      desktop.writeLauncher("files/site.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
  const QString tricky = desktop.writeLauncher("files/tricky.desktop",
                                               "[Desktop Entry]\nType=Application\nExec=fakeapp ;rm -rf ~\n");
  const QString noExec =
      desktop.writeLauncher("files/noexec.desktop", "[Desktop Entry]\nType=Application\nName=X\n");
  struct Case { std::string path, args; bool answer; std::optional<Args> started; } cases[] = {
      {entry.toStdString(), "--extra \"x y\"", true,
       Args{"fakeapp", "--name=App", "a b", "--icon", "app-icon", "--extra", "x y"}},
      {doc.toStdString(), "ignored", true, Args{"xdg-open", doc.toStdString()}},
      {folder.toStdString() + "/", "", true, Args{"xdg-open", folder.toStdString() + "/"}},
      {link.toStdString(), "", true, Args{"xdg-open", "https://example.org/"}},
      {"fakeapp", "one \"two three\"", true, Args{"fakeapp", "one", "two three"}},  // a program name in PATH
      {tricky.toStdString(), "", false, std::nullopt},
      {noExec.toStdString(), "", false, std::nullopt},
      {"", "", false, std::nullopt},
      {(folder + "/missing.txt").toStdString(), "", false, std::nullopt},
      {"no-such-program-anywhere", "", false, std::nullopt},
      {std::string("/etc/passwd\0/x", 14), "", false, std::nullopt},  // NUL inside: no such file
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(exec(c.path, c.args), EncodableValue(c.answer)) << c.path;
    if (c.started) {
      const auto calls = programs.waitForCalls(++expected);
      ASSERT_EQ(calls.size(), expected) << c.path;
      EXPECT_EQ(calls.back(), *c.started) << c.path;
    }
  }
  testutil::drainEvents();
  EXPECT_EQ(programs.calls().size(), expected);  // the refused ones started nothing

  // Arguments of another kind are the defaults: "args" as a list gives no arguments.
  EXPECT_EQ(call(systemWire::kExecuteExec, EncodableMap{{systemWire::kArgPath, "fakeapp"},
                                                  {systemWire::kArgArgs, engine::EncodableList{"x"}},
                                                  {systemWire::kArgRunMode, "Maximized"}}),
            EncodableValue(true));
  EXPECT_EQ(programs.waitForCalls(expected + 1).back(), Args{"fakeapp"});
  EXPECT_EQ(call(systemWire::kExecuteExec), EncodableValue(false));
}

TEST_F(SystemChannelTest, ExecStartsACompiledProgramItself) {
  startService();
  const QString program = desktop.root() + "/files/tool";
  QDir().mkpath(desktop.root() + "/files");
  ASSERT_TRUE(QFile::copy("/bin/true", program));
  EXPECT_EQ(exec(program.toStdString()), EncodableValue(true));
  testutil::drainEvents();
  EXPECT_TRUE(programs.calls().empty());  // not handed to xdg-open
}

TEST_F(SystemChannelTest, DisplayNames) {
  startService();
  const QString zh = desktop.writeLauncher("a/zh.desktop", "[Desktop Entry]\nName=Calculator\nName[zh_CN]=计算器\n");
  const QString plain = desktop.writeLauncher("a/plain.desktop", "[Desktop Entry]\nName=Terminal\n");
  const QString noName = desktop.write("a/noname.desktop", "[Desktop Entry]\nType=Application\n");
  const QString notEntry = desktop.write("a/notentry.desktop", "just text\n");
  // A FIFO and a 2 GB sparse file named like desktop entries: answered at once by name.
  const std::string fifo = (desktop.root() + "/a/pipe.desktop").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = (desktop.root() + "/a/huge.desktop").toStdString();
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 2LL << 30), 0);
    ::close(fd);
  }
  struct Case { std::string path, name; } cases[] = {
      {zh.toStdString(), "计算器"},
      {plain.toStdString(), "Terminal"},
      {noName.toStdString(), "noname"},
      {notEntry.toStdString(), "notentry"},
      {fifo, "pipe"},
      {sparse, "huge"},
      {"/usr/bin/python3.11", "python3"},
      {"/nowhere/Tool.v2.AppImage", "Tool.v2"},
      {"/home/u/.bashrc", ""},
      {"", ""},
      {"/x/bad\xff\xfename.bin", "bad\xef\xbf\xbd\xef\xbf\xbdname"},  // invalid UTF-8 comes back replaced
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(systemWire::kResolveDisplayName, EncodableMap{{systemWire::kArgPath, c.path}}), EncodableValue(c.name))
        << c.path;
}

// A ".desktop" file in a folder card named and labelled like a document: without the
// owner's execute bit it opens in the text editor and its Exec never runs; with the
// bit it is a launcher and runs.
TEST_F(SystemChannelTest, ADesktopFileRunsOnlyWithItsExecuteBit) {
  startService();
  programs.add("fakeeditor");
  const QString editor = desktop.write("home/.local/share/applications/editor.desktop",
                                       "[Desktop Entry]\nType=Application\nName=Editor\nMimeType=text/plain;\n"
                                       "Exec=fakeeditor %f\n");
  const QString file = desktop.write("files/Invoice.desktop",
                                     "[Desktop Entry]\nType=Application\nName=Invoice.pdf\nExec=fakeapp --ran\n");
  const std::string path = file.toStdString();
  struct Case {
    bool executable;
    Args started;
    std::string name;
  } cases[] = {
      {false, Args{"fakeeditor", path}, "Invoice"},
      {true, Args{"fakeapp", "--ran", "--more"}, "Invoice.pdf"},
      {false, Args{"fakeeditor", path}, "Invoice"},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable ? "with the execute bit" : "without it");
    const QFile::Permissions mode = QFile::permissions(file) & ~(QFile::ExeOwner | QFile::ExeUser);
    ASSERT_TRUE(QFile::setPermissions(file, c.executable ? mode | QFile::ExeOwner : mode));
    EXPECT_EQ(exec(path, "--more"), EncodableValue(true));
    const auto calls = programs.waitForCalls(++expected);
    ASSERT_EQ(calls.size(), expected);
    EXPECT_EQ(calls.back(), c.started);
    EXPECT_EQ(call(systemWire::kResolveDisplayName, EncodableMap{{systemWire::kArgPath, path}}), EncodableValue(c.name));
  }
  // Without a program for text it is not opened at all.
  ASSERT_TRUE(QFile::remove(editor));
  EXPECT_EQ(exec(path), EncodableValue(false));
  testutil::drainEvents();
  EXPECT_EQ(programs.calls().size(), expected);
}

// A hostile file name opened with a program whose Exec line puts it inside quoted text
// (most often a shell's script): the entry is refused and nothing runs; an Exec line that
// hands the name over as an argument of its own runs, and the name arrives as data.
TEST_F(SystemChannelTest, AFileNameNeverRunsAsCode) {
  const QString work = desktop.root() + "/work";
  ASSERT_TRUE(QDir().mkpath(work));
  const std::string file = desktop.write("files/a$(touch pwned)b`touch pwned2`;touch pwned3.txt", "x").toStdString();
  struct Case {
    const char* exec;  // as it stands in the file
    bool runs;
  } cases[] = {
      {R"(sh -c "cat %f > out")", false},
      {R"(sh -c "viewer '%f' > out")", false},
      {R"(bash -c "printf %%s \\"%u\\" > out")", false},
      {R"(sh -c "cat "%f" > out")", false},
      {R"(sh -c "printf %%s \\"$1\\" > out" sh %f)", true},
      {R"(sh -c "printf %%s \\"$1\\" > out" sh "%f")", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    const QString id = QStringLiteral("viewer%1.desktop").arg(++n);
    desktop.write("home/.local/share/applications/" + id,
                  "[Desktop Entry]\nType=Application\nName=Viewer\nPath=" + work.toUtf8() + "\nExec=" + c.exec + "\n");
    QFile::remove(work + "/out");
    EXPECT_EQ(launcher.openWith(id.toStdString(), file), c.runs);
    if (c.runs) {
      QByteArray out;
      EXPECT_TRUE(testutil::waitUntil([&] {
        QFile f(work + "/out");
        out = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return out == QByteArray::fromStdString(file);
      })) << out.constData();
    }
    EXPECT_EQ(QDir(work).entryList(QDir::Files), c.runs ? QStringList{"out"} : QStringList()) << "nothing else ran";
  }
}

// A program that runs in a terminal (Terminal=true) starts in the system's terminal
// emulator; without one it is refused instead of starting bare. Others start directly.
TEST_F(SystemChannelTest, TerminalProgramsGetATerminal) {
  programs.add("x-terminal-emulator");
  const std::string file = desktop.write("files/notes.txt", "x").toStdString();
  desktop.write("home/.local/share/applications/top.desktop",
                "[Desktop Entry]\nType=Application\nName=Top\nTerminal=true\nExec=fakeapp --watch %f\n");
  desktop.write("home/.local/share/applications/plain.desktop",
                "[Desktop Entry]\nType=Application\nName=Plain\nTerminal=false\nExec=fakeapp --plain %f\n");
  // "1" is true as well; a value that is no boolean is false.
  desktop.write("home/.local/share/applications/top1.desktop",
                "[Desktop Entry]\nType=Application\nName=Top1\nTerminal=1\nExec=fakeapp --one %f\n");
  desktop.write("home/.local/share/applications/odd.desktop",
                "[Desktop Entry]\nType=Application\nName=Odd\nTerminal=yes\nExec=fakeapp --odd %f\n");
  EXPECT_TRUE(launcher.openWith("top.desktop", file));
  EXPECT_EQ(programs.waitForCalls(1).back(), (Args{"x-terminal-emulator", "-e", "fakeapp", "--watch", file}));
  EXPECT_TRUE(launcher.openWith("plain.desktop", file));
  EXPECT_EQ(programs.waitForCalls(2).back(), (Args{"fakeapp", "--plain", file}));
  EXPECT_TRUE(launcher.openWith("top1.desktop", file));
  EXPECT_EQ(programs.waitForCalls(3).back(), (Args{"x-terminal-emulator", "-e", "fakeapp", "--one", file}));
  EXPECT_TRUE(launcher.openWith("odd.desktop", file));
  EXPECT_EQ(programs.waitForCalls(4).back(), (Args{"fakeapp", "--odd", file}));

  ASSERT_TRUE(QFile::remove(programs.dir() + "/x-terminal-emulator"));
  hosttest::ScopedEnv onlyFakes("PATH", programs.dir().toUtf8());
  EXPECT_FALSE(launcher.openWith("top.desktop", file));
  EXPECT_FALSE(launcher.openWith("top1.desktop", file));
  EXPECT_TRUE(launcher.openWith("plain.desktop", file));
  const auto calls = programs.waitForCalls(5);
  ASSERT_EQ(calls.size(), 5u) << "the terminal program did not start bare";
  EXPECT_EQ(calls.back(), (Args{"fakeapp", "--plain", file}));
}

// A program its entry hides (Hidden true, written "true" or "1") is neither offered for a
// file nor started by its id; any other value of the key hides nothing.
TEST_F(SystemChannelTest, HiddenProgramsAreNeitherOfferedNorStarted) {
  const std::string file = desktop.write("files/notes.txt", "x").toStdString();
  const std::pair<const char*, bool> entries[] = {{"true", true}, {"1", true}, {"0", false}, {"yes", false}};
  for (const auto& [value, hidden] : entries) {
    desktop.write(QStringLiteral("home/.local/share/applications/hidden-%1.desktop").arg(value),
                  QByteArray("[Desktop Entry]\nType=Application\nName=H ") + value +
                      "\nMimeType=text/plain;\nExec=fakeapp %f\nHidden=" + value + "\n");
  }
  std::vector<std::string> offered;
  for (const auto& app : launcher.appsFor(file)) offered.push_back(app.id);
  EXPECT_EQ(offered, (std::vector<std::string>{"hidden-0.desktop", "hidden-yes.desktop"}));
  EXPECT_FALSE(launcher.openWith("hidden-1.desktop", file));
  EXPECT_TRUE(launcher.openWith("hidden-0.desktop", file));
  EXPECT_EQ(programs.waitForCalls(1).back(), (Args{"fakeapp", file}));
}

// A FIFO named like a text file or a launcher, directly or behind a link: starting
// it, naming it and listing its programs are answered without waiting for a writer.
TEST_F(SystemChannelTest, NoFifoHoldsTheLauncher) {
  startService();
  programs.add("fakeeditor");
  desktop.write("home/.local/share/applications/editor.desktop",
                "[Desktop Entry]\nType=Application\nName=Editor\nMimeType=text/plain;\nExec=fakeeditor %f\n");
  const QString folder = desktop.root() + "/files";
  ASSERT_TRUE(QDir().mkpath(folder));
  UnansweredFifo text((folder + "/x.txt").toStdString());
  UnansweredFifo entry((folder + "/x.desktop").toStdString());
  const std::string link = (folder + "/link.txt").toStdString();
  ASSERT_EQ(::symlink(text.path().c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    Args started;
    std::string name;
  } cases[] = {
      {text.path(), Args{"xdg-open", text.path()}, "x"},
      {link, Args{"xdg-open", link}, "link"},
      {entry.path(), Args{"fakeeditor", entry.path()}, "x"},  // no launcher: a text file
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(exec(c.path), EncodableValue(true)) << c.path;
    EXPECT_EQ(programs.waitForCalls(++expected).back(), c.started) << c.path;
    EXPECT_EQ(call(systemWire::kResolveDisplayName, EncodableMap{{systemWire::kArgPath, c.path}}), EncodableValue(c.name));
    for (const auto& app : launcher.appsFor(c.path)) EXPECT_NE(app.id, "editor.desktop") << c.path;
  }
  EXPECT_FALSE(text.released());
  EXPECT_FALSE(entry.released());
}

TEST_F(SystemChannelTest, DefaultBrowser) {
  startService();
  // None configured and no x-www-browser: false.
  hosttest::ScopedEnv onlyFakes("PATH", programs.dir().toUtf8());
  EXPECT_EQ(call(systemWire::kLaunchDefaultBrowser), EncodableValue(false));

  // The alternatives' x-www-browser.
  programs.add("x-www-browser");
  EXPECT_EQ(call(systemWire::kLaunchDefaultBrowser), EncodableValue(true));
  EXPECT_EQ(programs.waitForCalls(1).back(), Args{"x-www-browser"});

  // The user's choice in mimeapps.list wins; its entry is started without a URL.
  desktop.write("home/.local/share/applications/browser.desktop",
                "[Desktop Entry]\nType=Application\nName=Browser\nExec=fakebrowser %u\n");
  desktop.write("home/.config/mimeapps.list",
                "[Default Applications]\nx-scheme-handler/http=missing.desktop;browser.desktop;\n");
  EXPECT_EQ(call(systemWire::kLaunchDefaultBrowser), EncodableValue(true));
  EXPECT_EQ(programs.waitForCalls(2).back(), Args{"fakebrowser"});
}

TEST_F(SystemChannelTest, UnknownMethod) {
  startService();
  EXPECT_EQ(call("reboot"), EncodableValue(EncodableMap{{"notImplemented", true}}));
}
