/*
 * Pins down the steps that turn a folder of web page files into an embedded asset table.
 * read_page_folder yields a path and bytes for each file, build_table packs these into one blob
 * plus a model of files, script hashes and pages, and render_table_source writes source text that
 * pulls the blob in by its path. The first two tests check the script helpers alone. The table
 * test then takes its expected hashes from script_hash_source, so a wrong hash format shows in the
 * first test and not there.
 */
#include "assets/table_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets/embedded_assets.h"

namespace orvik_lib::assets {
namespace {

namespace fs = std::filesystem;

TEST(ScriptHashSource, IsQuotedBase64Sha256) {
  // Well-known SHA-256 digests of "" and "abc".
  EXPECT_EQ(script_hash_source(std::string_view("")),
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_source(std::string_view("abc")),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // A SHA-256 digest is 32 bytes, which is 44 base64 characters with padding. The opening quote
  // and prefix add 8 and the closing quote 1, so the result has 53 characters whatever the
  // script's length.
  EXPECT_EQ(script_hash_source(std::string_view("console.log(1)")).size(), 53U);
}

TEST(InlineScripts, FindsBodiesOfScriptsWithoutSrc) {
  struct Case {
    std::string_view html;
    std::vector<std::string_view> bodies;
  };
  // Names match whole and in any letter case: data-src does not count as src. A > inside a quoted
  // attribute value does not end the tag, bodies keep their whitespace, and an unclosed script
  // runs to the end of the input.
  const Case cases[] = {
      {"<p>no scripts</p>", {}},
      {"<script>a()</script>", {"a()"}},
      {"<script type=\"module\" src=\"/assets/index.js\"></script>", {}},
      {"<SCRIPT type=module>b()</SCRIPT >", {"b()"}},
      {"<script data-src=\"x.js\">c()</script>", {"c()"}},
      {"<script src=x.js></script><script>d()</script>", {"d()"}},
      {"<script data-x=\"a>b\" >e()</script>", {"e()"}},
      {"<scripts>not a script</scripts>", {}},
      {"<script>\n  f();\n</script><script>g()</script>", {"\n  f();\n", "g()"}},
      {"<script>unclosed", {"unclosed"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inline_script_bodies(c.html), c.bodies) << c.html;
  }
}

TEST(PageFolder, WalksEveryFileSortedWithLeadingSlash) {
  const fs::path root = fs::path(::testing::TempDir()) / "page-folder-walk";
  // The folder name is fixed, so files left by a run that stopped at an assertion would otherwise
  // turn up in this walk.
  fs::remove_all(root);
  fs::create_directories(root / "assets" / "deep");
  fs::create_directories(root / "empty");
  // The parent folder must exist already. The temporary stream closes at the end of the statement,
  // so the bytes are written out before the folder is read.
  auto write = [&](const fs::path& rel, std::string_view text) {
    std::ofstream(root / rel, std::ios::binary) << text;
  };
  write("index.html", "<html></html>");
  write("assets/b.js", "b");
  write("assets/a.js", "a");
  // The length is explicit because the data starts with a zero byte, where a plain C string would
  // end.
  write("assets/deep/x.bin", std::string_view("\0\1\2", 3));
  write("Z.txt", "z");

  auto files = read_page_folder(root);
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.path);
  // Order goes by byte value, so Z (0x5A) comes before a (0x61). The folder without files leaves
  // no entry.
  EXPECT_EQ(keys, (std::vector<std::string>{"/Z.txt", "/assets/a.js", "/assets/b.js",
                                            "/assets/deep/x.bin", "/index.html"}));
  EXPECT_EQ((*files)[3].bytes, (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_FALSE(read_page_folder(root / "missing").ok());
  fs::remove_all(root);
}

TEST(BuildTable, HashesScriptsInWalkOrderAndPagesInlineScripts) {
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const std::vector<PageFile> files = {
      {"/a.js", bytes("a")},
      {"/b.mjs", bytes("b")},
      {"/index.html", bytes("<script src=/a.js></script>")},
      {"/inline.html", bytes("<script>x</script><script>y</script>")},
      {"/style.css", bytes("p{}")},
  };
  auto table = build_table(files);
  ASSERT_TRUE(table.ok()) << table.error();
  // Script files are hashed whole, .mjs as well as .js; inline scripts are kept with their page
  // instead.
  EXPECT_EQ(table->model.script_hashes,
            (std::vector<std::string>{script_hash_source(std::string_view("a")),
                                      script_hash_source(std::string_view("b"))}));
  ASSERT_EQ(table->model.pages.size(), 2U);
  // Looks pages up by path, so their order in the model is free. A page with external scripts
  // alone is still listed, with no hashes.
  for (const auto& page : table->model.pages) {
    if (page.path == "/index.html") {
      EXPECT_TRUE(page.hashes.empty());
    } else {
      EXPECT_EQ(page.hashes, (std::vector<std::string>{script_hash_source(std::string_view("x")),
                                                       script_hash_source(std::string_view("y"))}));
    }
  }
  // The stored streams lie back to back in the blob and decode to the files.
  std::size_t expected_offset = 0;
  for (const auto& f : table->model.files) {
    EXPECT_EQ(f.offset, expected_offset);
    expected_offset += f.size;
    auto decoded = decompress_stream(std::span(table->blob).subspan(f.offset, f.size));
    ASSERT_TRUE(decoded.has_value()) << f.path;
    const auto original = std::find_if(files.begin(), files.end(),
                                       [&](const PageFile& p) { return p.path == f.path; });
    EXPECT_EQ(*decoded, original->bytes) << f.path;
  }
  // Nothing may follow the last stream.
  EXPECT_EQ(expected_offset, table->blob.size());
}

TEST(BuildTable, RendersAnEmptyFolderToo) {
  auto table = build_table({});
  ASSERT_TRUE(table.ok());
  const std::string source = render_table_source(table->model, 0, "/tmp/blob.bin");
  // The directive sits inside a string literal of the generated source, so its quotes must appear
  // there with backslashes.
  EXPECT_NE(source.find(".incbin \\\"/tmp/blob.bin\\\""), std::string::npos);
  EXPECT_EQ(source.find("kFiles[]"), std::string::npos);  // no zero-length arrays
}

}  // namespace
}  // namespace orvik_lib::assets
