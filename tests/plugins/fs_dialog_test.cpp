/*
 * Checks that the page reaches files through the fs commands just where a dialog pick allows it. A
 * pick comes from pick_for_saving or from a dialog command answered by WEXEL_DIALOG_ANSWER, and
 * adds its path to the scope that later reads and writes are held against. Refused attempts are
 * followed up on disk or by their exact error text. The scope carries over between the calls of
 * one test, so a pick has to precede the access it allows.
 */
#include "plugin_fixture.h"

namespace {

using quillan_test::PluginFixture;
using quillan_test::Reply;
using wexel::Json;

class FileAccess : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    work = root / "work";
    std::filesystem::create_directories(work);
  }
  Reply write(const std::filesystem::path& path, const wexel::Bytes& bytes,
              Json options = Json::object()) {
    return call_raw("plugin:fs|write_file", bytes,
                    {{"path", path.string()}, {"options", options.dump()}});
  }
  std::filesystem::path work;
};

// Three rounds of 0 to 255, 768 bytes: zeros, line ends and bytes that are not valid UTF-8 would
// show up a write that treats the body as text.
wexel::Bytes every_byte() {
  wexel::Bytes b;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

TEST_F(FileAccess, WritingNeedsAPickInASaveDialog) {
  const auto target = work / "报告 1.pdf";
  // The same path is refused before the pick and accepted after it, and the refused try must not
  // leave a file behind.
  auto before = write(target, {1, 2, 3});
  EXPECT_EQ(before.error(), "forbidden path: " + target.string());
  EXPECT_FALSE(std::filesystem::exists(target));

  auto picked = pick_for_saving(target);
  ASSERT_TRUE(picked.ok()) << picked.error();
  EXPECT_EQ(picked.value, target.string());

  const auto bytes = every_byte();
  ASSERT_TRUE(write(target, bytes).ok());
  const auto on_disk = read_file(target);
  EXPECT_EQ(wexel::Bytes(on_disk.begin(), on_disk.end()), bytes);

  // A second whole-file write replaces the contents; with append it adds to them.
  ASSERT_TRUE(write(target, {7}).ok());
  // The one-byte write above must have cut the 768 bytes away, so that appending 8 leaves exactly
  // 7 and 8.
  ASSERT_TRUE(write(target, {8}, {{"append", true}}).ok());
  EXPECT_EQ(read_file(target), "\x07\x08");

  // Text writes and reads on the same picked path.
  ASSERT_TRUE(call_raw("plugin:fs|write_text_file", {0xE8, 0x8A, 0x82, 0xE5, 0xA5, 0x8F},
                       {{"path", target.string()}})
                  .ok());
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", target.string()}}).value, "节奏");
}

TEST_F(FileAccess, PathsAreResolvedBeforeTheScopeCheck) {
  const auto picked_file = work / "a.bin";
  ASSERT_TRUE(pick_for_saving(picked_file).ok());
  std::filesystem::create_directories(work / "sub");
  std::filesystem::create_directory_symlink(work, root / "alias");
  write_file(work / "secret.txt", "secret");
  std::filesystem::create_symlink(work / "secret.txt", work / "sub" / "link.bin");

  struct Case {
    std::string path;
    bool allowed;
  };
  // Just a.bin is picked. "a.bin/../secret.txt" and "a.bin.bak" begin with the picked path as
  // text, yet name other files, so a prefix comparison would wrongly let them through. link.bin
  // has a plain path but leads to secret.txt, and a relative path is refused even though its name
  // matches.
  const Case cases[] = {
      {(work / "a.bin").string(), true},
      {work.string() + "/sub/../a.bin", true},
      {work.string() + "/./a.bin", true},
      {(root / "alias" / "a.bin").string(), true},  // the same file through a linked folder
      {work.string() + "/a.bin/../secret.txt", false},
      {work.string() + "/sub/../secret.txt", false},
      {(work / "sub" / "link.bin").string(), false},
      {"a.bin", false},
      {"", false},
      {(work / "a.bin.bak").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = write(c.path, {42});
    EXPECT_EQ(r.ok(), c.allowed) << r.error();
    if (!c.allowed) {
      EXPECT_EQ(r.error(), "forbidden path: " + c.path);
    }
  }
  EXPECT_EQ(read_file(work / "secret.txt"), "secret");
}

TEST_F(FileAccess, AFolderPickedInAnOpenDialogAllowsWhatIsBelowItOnly) {
  std::filesystem::create_directories(work / "inside" / "deep");
  write_file(work / "inside" / "deep" / "notes.txt", "hello");
  write_file(work / "outside.txt", "no");
  // Lies in the picked folder by name, but its target does not, so the check has to follow the
  // link.
  std::filesystem::create_symlink(work / "outside.txt", work / "inside" / "escape.txt");

  setenv("WEXEL_DIALOG_ANSWER", (work / "inside").c_str(), 1);
  auto r = call("plugin:dialog|open", {{"options", {{"directory", true}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value, (work / "inside").string());

  EXPECT_EQ(
      call("plugin:fs|read_text_file", {{"path", (work / "inside/deep/notes.txt").string()}}).value,
      "hello");
  // insider.txt was not created; it shares the text "inside" with the picked folder, and is
  // answered as forbidden rather than missing.
  for (const std::string& p :
       {(work / "outside.txt").string(), (work / "inside/escape.txt").string(),
        (work / "inside/../outside.txt").string(), (work / "insider.txt").string()}) {
    EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", p}}).error(), "forbidden path: " + p);
  }
}

TEST_F(FileAccess, OpenDialogAnswersOneSeveralOrNoPaths) {
  const auto a = work / "a.txt", b = work / "b.txt";
  write_file(a, "A");
  write_file(b, "B");
  struct Case {
    std::string preset;
    Json options;
    Json expected;
  };
  // A preset that is a JSON array stands for several picks, a bare path for one, and "null" for a
  // cancelled dialog, which is a successful call with a null value.
  const Case cases[] = {
      {Json::array({a.string(), b.string()}).dump(),
       {{"multiple", true}},
       Json::array({a.string(), b.string()})},
      {a.string(), Json::object(), a.string()},
      {"null", Json::object(), nullptr},
      {"", {{"multiple", true}}, nullptr},
  };
  for (const auto& c : cases) {
    setenv("WEXEL_DIALOG_ANSWER", c.preset.c_str(), 1);
    auto r = call("plugin:dialog|open", {{"options", c.options}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value, c.expected) << c.preset;
  }
  // b.txt was picked in the first case alone, so later picks and cancelled dialogs leave earlier
  // grants in place.
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", b.string()}}).value, "B");

  // A cancelled save dialog adds nothing.
  setenv("WEXEL_DIALOG_ANSWER", "null", 1);
  EXPECT_TRUE(call("plugin:dialog|save").value.is_null());
  EXPECT_FALSE(write(work / "c.txt", {1}).ok());
}

TEST_F(FileAccess, WithoutAWindowOrPresetAnswerNoDialogOpens) {
  auto r = call("plugin:dialog|save",
                {{"options", {{"filters", {{{"name", "PDF 报告"}, {"extensions", {"pdf"}}}}}}}});
  EXPECT_EQ(r.error(), "a dialog needs a window");
  // The filters are checked before the window is looked for, as this error comes up without a
  // window too.
  auto bad = call("plugin:dialog|save", {{"options", {{"filters", "pdf"}}}});
  EXPECT_EQ(bad.error(),
            "invalid args `options` for command `plugin:dialog|save`: expected filters as a list");
}

TEST_F(FileAccess, OpenWriteAndCloseAFile) {
  const auto target = work / "stream.bin";
  ASSERT_TRUE(pick_for_saving(target).ok());
  auto opened = call("plugin:fs|open",
                     {{"path", target.string()}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  // open answers with a number, but call_raw is given its arguments as text, whereas close takes
  // the number itself.
  const auto rid = std::to_string(opened.value.get<std::uint32_t>());
  // Each write answers its byte count and goes on where the last one ended, giving 1, 2, 3 on
  // disk.
  EXPECT_EQ(call_raw("plugin:fs|write", {1, 2}, {{"rid", rid}}).value, 2);
  EXPECT_EQ(call_raw("plugin:fs|write", {3}, {{"rid", rid}}).value, 1);
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", opened.value}}).ok());
  EXPECT_EQ(read_file(target), std::string("\x01\x02\x03"));
  EXPECT_EQ(call_raw("plugin:fs|write", {4}, {{"rid", rid}}).error(),
            "resource id " + rid + " is invalid");
  EXPECT_EQ(call("plugin:resources|close", {{"rid", opened.value}}).error(),
            "resource id " + rid + " is invalid");

  EXPECT_EQ(call("plugin:fs|open", {{"path", (work / "other.bin").string()}}).error(),
            "forbidden path: " + (work / "other.bin").string());
}

TEST_F(FileAccess, RefusedCallsHaveNoEffect) {
  const auto target = work / "x.bin";
  ASSERT_TRUE(pick_for_saving(target).ok());
  struct Case {
    const char* cmd;
    std::string window, origin;
  };
  // The target is already picked, so the path is not what stops these calls. The first two come
  // from another window or another origin; the last two are commands that the page's own window
  // may not use.
  const Case cases[] = {
      {"plugin:fs|write_file", "settings", "wexel://localhost"},
      {"plugin:fs|write_file", "main", "https://elsewhere.example"},
      {"plugin:fs|read_file", "main", "wexel://localhost"},
      {"plugin:fs|remove", "main", "wexel://localhost"},
  };
  for (const auto& c : cases) {
    auto req = request(c.cmd, wexel::Bytes{9, 9}, c.window, c.origin);
    req.headers = {{"path", target.string()}, {"content-type", "application/octet-stream"}};
    auto r = quillan_test::to_reply(wexel::call_headless(app, std::move(req)));
    EXPECT_EQ(r.error(), std::string("Command ") + c.cmd + " not allowed by ACL");
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  // A dialog from another window grants nothing either.
  setenv("WEXEL_DIALOG_ANSWER", (work / "y.bin").c_str(), 1);
  EXPECT_FALSE(call("plugin:dialog|save", Json::object(), "settings").ok());
  EXPECT_FALSE(write(work / "y.bin", {1}).ok());
}

}  // namespace
