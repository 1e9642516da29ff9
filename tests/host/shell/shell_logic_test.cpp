// The pure rules under the shell services: desktop-entry key files and Exec lines,
// which desktop entry files are launchers, display names, power actions, the shortcut badge, base64, the context menu's
// layout and the rename target.
#include <gtest/gtest.h>

#include <QImage>

#include "common/channels/shell_menu.h"
#include "engine/encodable_value.h"
#include "host/channels/shell_menu_model.h"
#include "host/platform/display_name.h"
#include "host/platform/icon_png.h"
#include "host/platform/linux/desktop_exec.h"
#include "host/platform/linux/key_file.h"
#include "host/platform/linux/xdg_apps.h"
#include "host/platform/power_control.h"

using namespace host::platform;
using namespace host::platform::linux_desktop;
using namespace host::shellmenu;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using Args = std::vector<std::string>;

TEST(DesktopExec, ExpandsFieldCodesAndUndoesQuoting) {
  const ExecContext ctx{{"/tmp/a b.txt", "/tmp/c.txt"}, "accessories-text-editor", "文本编辑器", "/apps/ed.desktop"};
  const ExecContext none{{}, "", "Ed", "/apps/ed.desktop"};
  struct Case {
    const char* exec;
    const ExecContext* context;
    std::optional<Args> expected;
  } cases[] = {
      {"gedit %U", &ctx, Args{"gedit", "/tmp/a b.txt", "/tmp/c.txt"}},
      {"gedit %f", &ctx, Args{"gedit", "/tmp/a b.txt"}},
      {"gedit %f", &none, Args{"gedit"}},                        // no file: the argument goes
      {"gedit --file=%f", &none, Args{"gedit", "--file="}},      // a code inside an argument leaves the rest
      {"gedit %F --new", &none, Args{"gedit", "--new"}},
      {"ed %i", &ctx, Args{"ed", "--icon", "accessories-text-editor"}},
      {"ed %i", &none, Args{"ed"}},
      {"ed --title=%c %k", &ctx, Args{"ed", "--title=文本编辑器", "/apps/ed.desktop"}},
      {"ed %d %D %n %N %v %m %x", &ctx, Args{"ed"}},             // deprecated and unknown codes drop
      {"ed 100%%", &ctx, Args{"ed", "100%"}},
      {"\"/opt/My App/run\" \"a b\"", &none, Args{"/opt/My App/run", "a b"}},
      {"sh -c \"echo \\\\\"hi\\\\\" \\\\$HOME\"", &none, Args{"sh", "-c", "echo \"hi\" $HOME"}},
      {"ed \"%f\"", &ctx, Args{"ed", "/tmp/a b.txt"}},          // quoting is undone before codes expand
      {"ed \"\"", &none, Args{"ed", ""}},                         // a quoted empty argument stays
      {"ed  --x   --y ", &none, Args{"ed", "--x", "--y"}},
      {"ed --opt=\"a b\"", &none, Args{"ed", "--opt=a b"}},
      {"ed\\sx", &none, Args{"ed", "x"}},                        // "\s" is undone first: a separating space
      {"ed ;rm -rf ~", &none, std::nullopt},                     // reserved characters outside quotes
      {"ed \"a\" | rm", &none, std::nullopt},
      {"ed $(rm)", &none, std::nullopt},
      {"ed `rm`", &none, std::nullopt},
      {"ed 'a b'", &none, std::nullopt},
      {"ed \"unterminated", &none, std::nullopt},
      {"ed \"a;b|c&d\"", &none, Args{"ed", "a;b|c&d"}},          // quoted, they are plain characters
      {"", &none, std::nullopt},
      {"%f", &none, std::nullopt},                                // no program left
  };
  for (const Case& c : cases) EXPECT_EQ(expandExec(c.exec, *c.context), c.expected) << c.exec;
}

// A code that puts outside text (a file, an address, the entry's name or path) in an
// argument that holds quoted text beside it is refused with a reason: that text is most often a shell's
// script, where a file name would run as code. A quoted code that is the whole argument
// and codes outside quotes stay what they were.
TEST(DesktopExec, OutsideTextInsideQuotesIsRefused) {
  const ExecContext hostile{{"/tmp/a$(touch pwned)b.txt"}, "icon", "Name\"; rm x", "/apps/$(id).desktop"};
  struct Case {
    const char* exec;
    std::optional<Args> expected;
  } cases[] = {
      {"sh -c \"viewer %f\"", std::nullopt},
      {"sh -c \"viewer '%f'\"", std::nullopt},
      {"bash -c \"cat \\\\\"%u\\\\\" | less\"", std::nullopt},
      {"sh -c \"echo %c\"", std::nullopt},
      {"sh -c \"echo %k\"", std::nullopt},
      {"viewer --file=\"%f\"", std::nullopt},                        // quoted part of a longer argument
      {"sh -c \"viewer \"%f", std::nullopt},                          // beside quoted text, itself unquoted
      {"viewer \"%f\"", Args{"viewer", "/tmp/a$(touch pwned)b.txt"}},  // the whole argument: one argument
      {"viewer --file=%f", Args{"viewer", "--file=/tmp/a$(touch pwned)b.txt"}},
      {"sh -c \"viewer \\\\\"$1\\\\\"\" sh %f", Args{"sh", "-c", "viewer \"$1\"", "sh", "/tmp/a$(touch pwned)b.txt"}},
      {"sh -c \"printf 100%%\"", Args{"sh", "-c", "printf 100%"}},    // %% is no code
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(expandExec(c.exec, hostile, &why), c.expected) << c.exec;
    if (!c.expected) EXPECT_EQ(why, "a field code stands inside a quoted argument") << c.exec;
  }
  std::string why;
  EXPECT_EQ(expandExec("ed ;rm", hostile, &why), std::nullopt);
  EXPECT_EQ(why, "the Exec line is not valid");
}

TEST(KeyFile, ReadsGroupsLocalesEscapesAndLists) {
  const KeyFile f = KeyFile::parse(
      "# comment\n"
      "[Desktop Entry]\n"
      "Name=Text Editor\n"
      "Name[zh]=编辑器\n"
      "Name[zh_CN]=文本编辑器\n"
      "Name[sr@latin]=Uređivač\n"
      "Comment = spaced \\s value\\nline\\\\x\\q\n"
      "Name=second line does not count\n"
      "MimeType=text/plain;text/x-a\\;b;\n"
      "NoDisplay=true\n"
      "Hidden=True\n"
      "[Desktop Action new]\n"
      "Name=New Window\n"
      "[broken\n"
      "Icon=ignored\n");
  const char* g = "Desktop Entry";
  EXPECT_EQ(f.localeString(g, "Name", "zh_CN"), "文本编辑器");
  EXPECT_EQ(f.localeString(g, "Name", "zh_TW.UTF-8"), "编辑器");
  EXPECT_EQ(f.localeString(g, "Name", "sr_RS@latin"), "Uređivač");
  EXPECT_EQ(f.localeString(g, "Name", "de_DE"), "Text Editor");
  EXPECT_EQ(f.localeString(g, "Missing", "zh_CN"), "");
  EXPECT_EQ(f.string(g, "Comment"), "spaced   value\nline\\x\\q");
  EXPECT_EQ(f.list(g, "MimeType"), (Args{"text/plain", "text/x-a;b"}));
  EXPECT_TRUE(f.boolean(g, "NoDisplay"));
  EXPECT_FALSE(f.boolean(g, "Hidden"));  // letter case counts
  EXPECT_EQ(f.string("Desktop Action new", "Name"), "New Window");
  EXPECT_FALSE(f.raw(g, "Icon").has_value());
}

// Booleans as the desktops' own key-file reader takes them: "true" and "1" are true,
// and "false", "0" and whatever else (a value that reader cannot parse) are false.
TEST(KeyFile, BooleansAreTrueOrOneAndAnythingElseIsFalse) {
  struct Case {
    const char* line;  // "" for no line at all
    bool value;
  } cases[] = {
      {"Flag=true", true},    {"Flag=1", true},      {"Flag = 1 ", true},  {"Flag=false", false},
      {"Flag=0", false},      {"Flag=True", false},  {"Flag=TRUE", false}, {"Flag=yes", false},
      {"Flag=on", false},     {"Flag=10", false},    {"Flag=01", false},   {"Flag=1 # on", false},
      {"Flag=", false},       {"", false},
  };
  for (const Case& c : cases) {
    const KeyFile f = KeyFile::parse(std::string("[Desktop Entry]\n") + c.line + "\n");
    EXPECT_EQ(f.boolean("Desktop Entry", "Flag"), c.value) << c.line;
    if (const auto raw = f.raw("Desktop Entry", "Flag")) EXPECT_EQ(booleanValue(*raw), c.value) << c.line;
  }
}

// A ".desktop" file outside the applications folders runs (and shows its Name and
// Icon) only as a regular file of the user's own with the owner's execute bit.
TEST(DesktopEntryTrust, LaunchersAreInstalledOrOwnedAndExecutable) {
  const uid_t me = 1000, other = 1001;
  const std::vector<std::string> folders{"/usr/share/applications", "/home/u/.local/share/applications/"};
  const EntryFileFacts mine{true, me, 0755}, plain{true, me, 0644};
  struct Case {
    const char* path;
    EntryFileFacts facts;
    bool trusted;
  } cases[] = {
      // Installed programs, at any depth, whatever their mode or owner.
      {"/usr/share/applications/calc.desktop", {true, 0, 0644}, true},
      {"/usr/share/applications/kde/calc.desktop", {true, 0, 0600}, true},
      {"/home/u/.local/share/applications/mine.desktop", plain, true},
      // A folder whose name only starts like an applications folder is not one.
      {"/usr/share/applications-extra/calc.desktop", {true, 0, 0755}, false},
      {"/usr/share/applicationscalc.desktop", plain, false},
      // Anywhere else: regular, the user's own, the owner's execute bit.
      {"/home/u/Downloads/Invoice.pdf.desktop", plain, false},
      {"/home/u/Downloads/Invoice.pdf.desktop", mine, true},
      {"/home/u/Desktop/x.desktop", {true, me, 0700}, true},
      {"/home/u/Desktop/x.desktop", {true, me, 0655}, false},  // group and others only
      {"/home/u/Desktop/x.desktop", {true, me, 0677}, false},
      {"/home/u/Desktop/x.desktop", {true, other, 0755}, false},
      {"/home/u/Desktop/x.desktop", {true, 0, 0755}, false},
      {"/home/u/Desktop/x.desktop", {false, me, 0755}, false},  // a FIFO, a device
      {"/usr/share/applications/fifo.desktop", {false, 0, 0644}, false},
      {"", mine, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isTrustedEntryFile(c.path, folders, c.facts, me), c.trusted) << c.path << " mode " << std::oct
                                                                         << c.facts.mode << " owner " << std::dec
                                                                         << c.facts.owner;
  // Without applications folders only the file's own facts count.
  EXPECT_TRUE(isTrustedEntryFile("/usr/share/applications/calc.desktop", {}, mine, me));
  EXPECT_FALSE(isTrustedEntryFile("/usr/share/applications/calc.desktop", {}, plain, me));
}

TEST(DisplayName, FileNameRule) {
  struct Case { const char* path; const char* name; } cases[] = {
      {"", ""},
      {"/usr/bin/gnome-calculator", "gnome-calculator"},
      {"/opt/app/My.Tool.AppImage", "My.Tool"},
      {"C:\\Programs\\Tool\\tool.exe", "tool"},
      {"relative/notes", "notes"},
      {"/home/u/.bashrc", ""},
      {"/home/u/dir.d/", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNameDisplayName(c.path), c.name) << c.path;
}

TEST(PowerAction, OnlyTheExactWordsAct) {
  struct Case { const char* action; std::optional<PowerAction> expected; } cases[] = {
      {"shutdown", PowerAction::PowerOff}, {"restart", PowerAction::Reboot}, {"Restart", std::nullopt},
      {"SHUTDOWN", std::nullopt},          {"reboot", std::nullopt},         {"shutdown ", std::nullopt},
      {"", std::nullopt},                  {"poweroff", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(powerActionFor(c.action), c.expected) << c.action;
  EXPECT_STREQ(logindMethod(PowerAction::PowerOff), "PowerOff");
  EXPECT_STREQ(logindMethod(PowerAction::Reboot), "Reboot");
  EXPECT_EQ(systemctlArguments(PowerAction::PowerOff), Args{"poweroff"});
  EXPECT_EQ(systemctlArguments(PowerAction::Reboot), Args{"reboot"});
}

namespace {

struct Bgra {
  int b, g, r, a;
  bool operator==(const Bgra&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bgra& p) {
  return os << "BGRA(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

Bgra pixelAt(const std::vector<uint8_t>& px, int size, int row, int col) {
  const uint8_t* p = &px[(size_t(row) * size + col) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(ShortcutBadge, PixelsAt128) {
  constexpr int kSize = 128;
  std::vector<uint8_t> px(kSize * kSize * 4, 0);
  for (size_t i = 0; i < px.size(); i += 4) px[i + 3] = 0x40;  // translucent black underneath
  drawShortcutBadge(px.data(), kSize);
  const Bgra grey{184, 180, 176, 255}, white{255, 255, 255, 255}, blue{255, 104, 7, 255},
      untouched{0, 0, 0, 0x40};
  struct Case { int row, col; Bgra expected; } cases[] = {
      {96, 0, grey},   {127, 31, grey}, {96, 31, grey}, {110, 0, grey},  // frame
      {100, 4, white}, {97, 1, white},  {126, 30, white},                // plate, no mask cell
      {107, 22, blue},                                                   // arrow, all 16 samples set
      {95, 0, untouched}, {127, 32, untouched}, {0, 0, untouched},       // outside the badge
  };
  for (const Case& c : cases) EXPECT_EQ(pixelAt(px, kSize, c.row, c.col), c.expected) << c.row << "," << c.col;
  // Every badge pixel is opaque, and the arrow's edge blends white into blue.
  int blended = 0;
  for (int r = 96; r < 128; ++r) {
    for (int c = 0; c < 32; ++c) {
      const Bgra p = pixelAt(px, kSize, r, c);
      EXPECT_EQ(p.a, 255);
      if (p != grey && p != white && p != blue) {
        ++blended;
        EXPECT_EQ(p.b, 255) << r << "," << c;  // both white and the arrow have full blue
        EXPECT_GT(p.r, 7);
        EXPECT_LT(p.r, 255);
      }
    }
  }
  EXPECT_GT(blended, 0);
}

TEST(ShortcutBadge, TooSmallForABadge) {
  for (int size : {1, 8, 21}) {
    std::vector<uint8_t> px(size_t(size) * size * 4, 7);
    drawShortcutBadge(px.data(), size);
    EXPECT_EQ(px, std::vector<uint8_t>(px.size(), 7)) << size;
  }
  std::vector<uint8_t> px(22 * 22 * 4, 7);  // side 6 (5.5 rounds up): drawn
  drawShortcutBadge(px.data(), 22);
  EXPECT_EQ(pixelAt(px, 22, 21, 0), (Bgra{184, 180, 176, 255}));
}

TEST(Base64, PaddingByLength) {
  struct Case { const char* bytes; const char* text; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>(c.bytes), strlen(c.bytes)), c.text) << c.text;
  // Long input: no line breaks.
  const std::vector<uint8_t> many(3000, 0xAB);
  EXPECT_EQ(base64Encode(many.data(), many.size()).find('\n'), std::string::npos);
}

TEST(SquarePng, FitsCentresAndBadges) {
  QImage wide(64, 32, QImage::Format_ARGB32);
  wide.fill(QColor(255, 0, 0, 128));  // half-transparent red
  const std::string text = squarePngBase64(wide, 128, true);
  QImage back;
  ASSERT_TRUE(back.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(text)), "PNG"));
  ASSERT_EQ(back.size(), QSize(128, 128));
  back = back.convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(back.pixel(64, 10), 0u);                      // above the fitted image: transparent
  const QColor mid = back.pixelColor(64, 64);             // straight alpha kept
  EXPECT_EQ(mid.alpha(), 128);
  EXPECT_NEAR(mid.red(), 255, 2);
  EXPECT_EQ(back.pixelColor(22, 107), QColor(7, 104, 255));  // the badge's arrow
  EXPECT_EQ(squarePngBase64(QImage(), 128, false), "");
  EXPECT_EQ(squarePngBase64(wide, 0, false), "");
}

namespace {

// The menu as lines: "title", "-", "title > [children]", "[x] title" for checked.
std::vector<std::string> flatten(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const MenuEntry& e : menu) {
    if (e.kind == MenuEntry::Kind::Separator) {
      out.push_back("-");
    } else if (e.kind == MenuEntry::Kind::Submenu) {
      std::string line = e.title + " > [";
      for (const std::string& child : flatten(e.children)) line += child + ";";
      out.push_back(line + "]");
    } else {
      out.push_back((e.checked ? "[x] " : e.checkable ? "[ ] " : "") + e.title);
    }
  }
  return out;
}

}  // namespace

TEST(ShellMenuModel, LayoutOfBothModes) {
  MenuRequest file;
  file.programs = {"Gedit", "Vim"};
  file.customItems = {{"pin", "固定"}, {"x", "X"}};
  EXPECT_EQ(flatten(buildMenu(file)),
            (Args{"打开", "打开方式 > [Gedit;Vim;]", "移到回收站", "属性", "-", "打开文件所在的位置", "重命名…",
                  "拷贝路径", "-", "固定", "X"}));

  MenuRequest dir;
  dir.isDirectory = true;
  dir.programs = {"ignored for folders"};
  EXPECT_EQ(flatten(buildMenu(dir)),
            (Args{"打开", "移到回收站", "属性", "-", "打开文件所在的位置", "重命名…", "拷贝路径"}));

  MenuRequest card;
  card.folderMode = true;
  card.isDirectory = true;
  card.templates = {"文档", "表格"};
  card.viewItems = {{"large", "大图标"}, {"medium", "中图标"}, {"small", "小图标"}};
  card.viewCurrentId = "medium";
  card.customItems = {{"card:add", "添加新卡片"}};
  EXPECT_EQ(flatten(buildMenu(card)),
            (Args{"新建 > [文件夹;-;文档;表格;]", "-", "显示 > [[ ] 大图标;[x] 中图标;[ ] 小图标;]", "用文件管理器打开",
                  "属性", "拷贝路径", "-", "添加新卡片"}));

  card.templates.clear();
  card.viewItems = {{"a", "A"}};
  card.viewCurrentId.clear();  // no current id: nothing ticked
  card.customItems.clear();
  EXPECT_EQ(flatten(buildMenu(card)),
            (Args{"新建 > [文件夹;]", "-", "显示 > [[ ] A;]", "用文件管理器打开", "属性", "拷贝路径"}));

  card.isDirectory = false;  // a folder card whose path is a file: no "New"
  card.viewItems.clear();
  EXPECT_EQ(flatten(buildMenu(card)), (Args{"用文件管理器打开", "属性", "拷贝路径"}));
}

TEST(ShellMenuModel, ItemListsAndAppAnswers) {
  const EncodableValue list(EncodableList{
      EncodableMap{{"id", "a"}, {"title", "A"}},
      EncodableValue("not a map"),
      EncodableMap{{"id", ""}, {"title", "empty id"}},
      EncodableMap{{"title", "no id"}},
      EncodableMap{{"id", 5}, {"title", "id not text"}},
      EncodableMap{{"id", "b"}},
      EncodableMap{{"id", "c"}, {"title", 3}},
  });
  const std::vector<MenuItemEntry> items = readMenuItemEntrys(&list);
  EXPECT_EQ(items, (std::vector<MenuItemEntry>{{"a", "A"}, {"b", ""}, {"c", ""}}));
  EXPECT_TRUE(readMenuItemEntrys(nullptr).empty());
  const EncodableValue notList("x");
  EXPECT_TRUE(readMenuItemEntrys(&notList).empty());

  EXPECT_EQ(appEntryAnswer({Command::View, 1}, items, {}), "view:b");
  EXPECT_EQ(appEntryAnswer({Command::Custom, 0}, {}, items), "a");
  EXPECT_EQ(appEntryAnswer({Command::Custom, 3}, {}, items), std::nullopt);
  EXPECT_EQ(appEntryAnswer({Command::View, -1}, items, {}), std::nullopt);
  EXPECT_EQ(appEntryAnswer({Command::CopyPath}, items, items), std::nullopt);
}

TEST(ShellMenuModel, RenameTarget) {
  using std::string_literals::operator""s;
  struct Case { std::string path, name; std::optional<std::string> target; } cases[] = {
      {"/home/u/a.txt", "b.txt", "/home/u/b.txt"},
      {"/home/u/a.txt", " \t b.txt\t ", "/home/u/b.txt"},
      {"/home/u/dir/", "new", "/home/u/new"},
      {"/home/u/a.txt", "A.TXT", "/home/u/A.TXT"},   // letter case matters here
      {"/home/u/a.txt", "a\\b", "/home/u/a\\b"},     // a backslash is a name character
      {"/home/u/a.txt", "名字 (2)", "/home/u/名字 (2)"},
      {"/a", "b", "/b"},
      {"/home/u/a.txt", "", std::nullopt},
      {"/home/u/a.txt", " \t ", std::nullopt},
      {"/home/u/a.txt", "x/y", std::nullopt},
      {"/home/u/a.txt", "x\0y"s, std::nullopt},
      {"/home/u/a.txt", ".", std::nullopt},
      {"/home/u/a.txt", "..", std::nullopt},
      {"", "b", std::nullopt},
      {"a.txt", "b", std::nullopt},                 // no folder part
      {"/", "b", std::nullopt},
      {"///", "b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(renameTarget(c.path, c.name), c.target) << c.path << " -> " << c.name;
  EXPECT_EQ(withoutTrailingSlashes("/a/b//"), "/a/b");
  EXPECT_EQ(withoutTrailingSlashes("/"), "/");
  EXPECT_EQ(templateTitle("/t/Text File.txt"), "Text File");
  EXPECT_EQ(templateTitle("/t/.hidden"), ".hidden");
  EXPECT_EQ(templateTitle("/t/Makefile"), "Makefile");
}
