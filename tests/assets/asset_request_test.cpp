/*
 * Follows a page request from its URL to the response: the URL becomes a relative path, the path
 * is tried against the embedded files with fallbacks, and an HTML hit gets a content security
 * policy made for that response. Separate tests cover the path step, the policy merging and the
 * content type on their own. Most of the resolving tests use a small FixtureTable whose streams
 * can be damaged, and the last one runs the table compiled into the program against the page
 * folder it is compared with.
 */
#include "wexel/asset_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "assets/embedded_assets.h"
#include "assets/fixture_table.h"
#include "assets/table_builder.h"

namespace wexel {
namespace {

using orvik_lib::assets::EmbeddedAssetProvider;
using orvik_lib::assets::testing::bytes_of;
using orvik_lib::assets::testing::FixtureTable;

constexpr std::string_view kOrigin = "wexel://localhost";
// It already has style-src and script-src, so for these tests the additions go to the end of those
// lists; PagePolicy covers a policy without them.
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; style-src 'self' "
    "'unsafe-inline'; script-src 'self'; object-src 'none'";

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(AssetRequestPath, DropsOriginSlashesAndDecodes) {
  struct Case {
    std::string_view url, path;
  };
  const Case cases[] = {
      {"wexel://localhost", "index.html"},
      {"wexel://localhost/", "index.html"},
      {"", "index.html"},
      {"wexel://localhost/index", "index"},
      {"wexel://localhost/assets/app.js", "assets/app.js"},
      {"wexel://localhost/docs/", "docs"},
      {"wexel://localhost/a%20b%2Fc.txt", "a b/c.txt"},
      {"wexel://localhost/%E4%BD%A0%E5%A5%BD.js", "\xe4\xbd\xa0\xe5\xa5\xbd.js"},
      {"wexel://localhost/%FF.js", "\xef\xbf\xbd.js"},     // invalid UTF-8 replaced
      {"wexel://localhost/100%.js", "100%.js"},            // a lone "%" stays
      {"wexel://localhost/app.js?v=3#top", "app.js"},      // query and fragment
      {"https://example.com/app.js", "index.html"},        // another origin
      {"wexel://localhost.example/app.js", "index.html"},  // not our host
      {"wexel://other/app.js", "index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_request_path(c.url, kOrigin), c.path) << c.url;
}

class ResolveTest : public ::testing::Test {
 protected:
  // "guide" exists both as a page and as a folder with an index, so that a test can damage one and
  // see the other served.
  FixtureTable fixture{{
      {"/index.html", bytes_of("<!doctype html><div id=root></div>")},
      {"/about.html", bytes_of("<!doctype html>about")},
      {"/docs/index.html", bytes_of("<!doctype html>docs")},
      {"/guide.html", bytes_of("<!doctype html>guide page")},
      {"/guide/index.html", bytes_of("<!doctype html>guide folder")},
      {"/assets/app.js", bytes_of("console.log(1)")},
      {"/assets/broken.js", bytes_of("console.log(2)")},
      {"/\xe4\xbd\xa0\xe5\xa5\xbd.js", bytes_of("hi()")},
      {"/a b.css", bytes_of("p{}")},
  }};
};

TEST_F(ResolveTest, ServesTheFirstHitOfTheFallbacks) {
  // Both files stay listed in the table but no longer decode, which separates "listed" from
  // "servable".
  fixture.truncate_stream("/assets/broken.js", 3);
  fixture.truncate_stream("/guide.html", 2);
  EmbeddedAssetProvider assets(fixture.record());
  struct Case {
    std::string_view url, served;
  };
  // A request may be met by the exact name, the name with ".html", the index page of a folder of
  // that name, or finally the root page. "/about" reaches about.html this way, and "/guide"
  // reaches guide/index.html because guide.html is damaged. "/records/week" matches nothing and
  // gets the root page, which lets the page do its own routing.
  const Case cases[] = {
      {"wexel://localhost", "/index.html"},
      {"wexel://localhost/", "/index.html"},
      {"", "/index.html"},
      {"wexel://localhost/index", "/index.html"},
      {"wexel://localhost/index.html", "/index.html"},
      {"wexel://localhost/about", "/about.html"},
      {"wexel://localhost/about/", "/about.html"},
      {"wexel://localhost/docs", "/docs/index.html"},
      {"wexel://localhost/docs/", "/docs/index.html"},
      {"wexel://localhost/assets/app.js", "/assets/app.js"},
      {"wexel://localhost/assets/app.js?v=2", "/assets/app.js"},
      {"wexel://localhost/%E4%BD%A0%E5%A5%BD.js", "/\xe4\xbd\xa0\xe5\xa5\xbd.js"},
      {"wexel://localhost/a%20b.css", "/a b.css"},
      {"wexel://localhost/records/week", "/index.html"},  // a page route
      {"https://example.com/assets/app.js", "/index.html"},
      {"wexel://localhost/assets/broken.js", "/index.html"},  // undecodable counts as absent
      {"wexel://localhost/guide", "/guide/index.html"},
  };
  for (const auto& c : cases) {
    auto r = resolve_asset_request(assets, c.url, kOrigin, kPolicy);
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error();
    EXPECT_EQ(r->path, c.served) << c.url;
    // The policy follows the file served, not the URL asked for: "/records/week" has one because
    // it is answered with index.html, while app.js has none.
    EXPECT_EQ(r->csp.has_value(), c.served.ends_with(".html")) << c.url;
  }
  auto app = resolve_asset_request(assets, "wexel://localhost/assets/app.js", kOrigin, kPolicy);
  EXPECT_EQ(text_of(app->body), "console.log(1)");
  EXPECT_EQ(app->content_type, "text/javascript");
}

TEST_F(ResolveTest, FailsWithThePathWhenNothingIsFound) {
  // The root page is the last fallback, so as long as it decodes no request for this origin can
  // fail; damaging it is what makes the error reachable.
  fixture.truncate_stream("/index.html", 1);
  EmbeddedAssetProvider assets(fixture.record());
  auto r = resolve_asset_request(assets, "wexel://localhost/no/such%20thing/", kOrigin, kPolicy);
  ASSERT_FALSE(r.ok());
  // The message carries the path after decoding and slash removal, not the URL as it was
  // requested.
  EXPECT_EQ(r.error(), "asset not found: no/such thing");
}

TEST(ResolvePage, PolicyGetsHashesAndFreshNoncesMatchingThePage) {
  // Two inline scripts and one style carry placeholders, x.js adds a script file's hash to the
  // policy, and the final 0xff byte is invalid UTF-8 that must come out as U+FFFD.
  FixtureTable fixture({
      {"/index.html", bytes_of("<script nonce=\"__WEXEL_SCRIPT_NONCE__\">go()</script>"
                               "<style nonce=\"__WEXEL_STYLE_NONCE__\"></style>"
                               "<script nonce=\"__WEXEL_SCRIPT_NONCE__\">more()</script>\xff")},
      {"/x.js", bytes_of("x")},
  });
  EmbeddedAssetProvider assets(fixture.record());
  auto first = resolve_asset_request(assets, "wexel://localhost/", kOrigin, kPolicy);
  auto second = resolve_asset_request(assets, "wexel://localhost/", kOrigin, kPolicy);
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string page = text_of(first->body);
  EXPECT_EQ(page.find("__WEXEL_"), std::string::npos);
  EXPECT_TRUE(page.ends_with("\xef\xbf\xbd"));  // decoded as text, invalid bytes replaced
  EXPECT_EQ(first->content_type, "text/html");

  std::smatch m;
  const std::string body = page;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("<script nonce=\"([^\"]+)\">go")));
  // The match results point into `body` and are overwritten by the next search, so the nonce is
  // copied out first.
  const std::string script_nonce = m[1];
  ASSERT_TRUE(std::regex_search(body, m, std::regex("<style nonce=\"([^\"]+)\">")));
  const std::string style_nonce = m[1];
  EXPECT_NE(script_nonce, style_nonce);
  // All script elements of one response share a nonce, while the style nonce is a different value.
  EXPECT_NE(body.find("<script nonce=\"" + script_nonce + "\">more"), std::string::npos);
  // The order is fixed: the sources already present, then the hashes of script files, then those
  // of the page's inline scripts in page order, and the nonce last. Directives with nothing to
  // add, such as object-src, keep their text and place.
  EXPECT_EQ(*first->csp,
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; style-src 'self' "
            "'unsafe-inline' 'nonce-" +
                style_nonce + "'; script-src 'self' " +
                orvik_lib::assets::script_hash_source(std::string_view("x")) + " " +
                orvik_lib::assets::script_hash_source(std::string_view("go()")) + " " +
                orvik_lib::assets::script_hash_source(std::string_view("more()")) + " 'nonce-" +
                script_nonce + "'; object-src 'none'");
  EXPECT_NE(*first->csp, *second->csp);  // nonces are fresh per response
}

TEST(PagePolicy, SplitsDirectivesAndAddsOnlyWhatIsNew) {
  // 'sha256-A' is listed twice and 'sha256-B' is already in the first policy, so only one
  // 'sha256-A' may be added there. The stray spaces and the empty directive between the two
  // semicolons vanish from the result.
  const std::vector<std::string_view> hashes = {"'sha256-A'", "'sha256-B'", "'sha256-A'"};
  EXPECT_EQ(page_policy("default-src 'self';script-src 'self' 'sha256-B'  ;; img-src data:", hashes,
                        std::nullopt, std::nullopt),
            "default-src 'self'; script-src 'self' 'sha256-B' 'sha256-A'; img-src data:");
  // Without a script-src the additions start from what default-src allowed.
  EXPECT_EQ(page_policy("default-src 'self' blob:", hashes, "n1", "n2"),
            "default-src 'self' blob:; script-src 'self' blob: 'sha256-A' 'sha256-B' 'nonce-n1'; "
            "style-src 'self' blob: 'nonce-n2'");
  // With no hashes and no nonces, no script-src or style-src is created. An added directive would
  // itself restrict loading.
  EXPECT_EQ(page_policy("img-src data:", {}, std::nullopt, std::nullopt), "img-src data:");
}

TEST(ContentType, ByNameThenByBytes) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::string_view type;
  };
  using namespace std::string_view_literals;
  // The entries with empty bytes are settled by the extension, ignoring case as "a/b.JS" shows.
  // The rest have no known extension, so their leading bytes decide; "png.txt.bak" is judged by
  // its PNG signature. The sv suffix keeps embedded zero bytes, since a plain literal would end at
  // the first one and make the wasm sample empty. "RIFF" alone stays unknown because the format
  // name only follows at byte 8.
  const Case cases[] = {
      {"index.html", "", "text/html"},
      {"a/b.JS", "", "text/javascript"},
      {"m.mjs", "", "text/javascript"},
      {"s.css", "", "text/css"},
      {"d.json", "", "application/json"},
      {"i.svg", "", "image/svg+xml"},
      {"i.png", "", "image/png"},
      {"i.webp", "", "image/webp"},
      {"i.jpg", "", "image/jpeg"},
      {"m.glb", "", "model/gltf-binary"},
      {"m.gltf", "", "model/gltf+json"},
      {"s.mp3", "", "audio/mpeg"},
      {"s.wav", "", "audio/wav"},
      {"f.woff2", "", "font/woff2"},
      {"favicon.ico", "", "image/x-icon"},
      {"w.wasm", "", "application/wasm"},
      {"png.txt.bak", "\x89PNG\r\n\x1a\n...."sv, "image/png"},
      {"photo", "\xff\xd8\xff\xe0"sv, "image/jpeg"},
      {"img", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"snd", "RIFF\x10\0\0\0WAVEfmt "sv, "audio/wav"},
      {"model", "glTF\x02\0\0\0"sv, "model/gltf-binary"},
      {"module", "\0asm\x01\0\0\0"sv, "application/wasm"},
      {"page", "\xef\xbb\xbf  <!DOCTYPE html><p>"sv, "text/html"},
      {"drawing", "<?xml version=\"1.0\"?>\n<svg xmlns=\"\"/>"sv, "image/svg+xml"},
      {"RIFF-but-short", "RIFF"sv, "application/octet-stream"},
      {"data.bin", "\x01\x02\x03"sv, "application/octet-stream"},
      {"", "", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              c.bytes.size());
    EXPECT_EQ(content_type_for(c.name, bytes), c.type) << c.name;
  }
}

// The real bundle: the entry page's policy carries exactly one hash per script file.
TEST(CompiledInPage, PolicyHasOneHashPerScriptOfTheBundle) {
  auto assets = orvik_lib::assets::make_embedded_asset_provider();
  auto page = resolve_asset_request(*assets, "wexel://localhost/", kOrigin, kPolicy);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->path, "/index.html");
  ASSERT_TRUE(page->csp.has_value());

  // Reading the folder again gives a list of scripts that does not come from the compiled-in
  // table, so a table built from different files fails here.
  auto files = orvik_lib::assets::read_page_folder(QUILLAN_PAGE_DIST);
  ASSERT_TRUE(files.ok());
  std::string script_src = *page->csp;
  // Cuts the policy down to the script-src directive, so hashes elsewhere are not counted. If the
  // directive were absent, substr would throw on npos and the test would fail.
  script_src = script_src.substr(script_src.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  std::size_t scripts = 0;
  for (const auto& f : *files) {
    if (!orvik_lib::assets::is_script_path(f.path)) continue;
    ++scripts;
    EXPECT_NE(script_src.find(orvik_lib::assets::script_hash_source(f.bytes)), std::string::npos)
        << f.path;
  }
  std::size_t hashes = 0;
  // Each search starts one character after the previous hit, so every occurrence is counted once;
  // npos ends the loop.
  for (std::size_t at = 0; (at = script_src.find("'sha256-", at)) != std::string::npos; ++at)
    ++hashes;
  // Without this an empty bundle would pass, as zero hashes equal zero scripts.
  EXPECT_GT(scripts, 0U);
  // Together with the lookups above, equality rules out surplus hashes, such as one for a stale
  // script or for an inline script in the entry page.
  EXPECT_EQ(hashes, scripts);
  EXPECT_TRUE(script_src.starts_with("script-src 'self' 'sha256-"));
}

}  // namespace
}  // namespace wexel
