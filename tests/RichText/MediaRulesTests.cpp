/*
 * Checks the rules that decide how linked media and reasoning text are shown. Addresses are sorted
 * by extension or by their own content, image links are picked out of markdown, data URIs are
 * turned into bytes, and thinking tags are cut from text. The tests hand strings to free functions
 * and compare the results, so no picture is loaded or drawn. Only the test of bitmap sources needs
 * surroundings, a temporary home folder.
 */
#include "RichText/DocumentKinds.hpp"
#include "RichText/ImageSources.hpp"
#include "RichText/ReasoningText.hpp"
#include "RichText/RemoteImage.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

TEST(DocumentKinds, ByPathExtension) {
    struct Case {
        std::string url;
        DocumentPreviewKind kind;
    };
    // The extension is matched in either case and taken from the path, so "?download=1" does not
    // hide the pdf. A file named just ".pdf" has no extension, and plain text gets no preview.
    for (const auto& c : std::vector<Case>{{"file:///a/B.PDF", DocumentPreviewKind::pdf},
                                           {"file:///a/b.svgz", DocumentPreviewKind::svg},
                                           {"file:///a/IMG.HEIC", DocumentPreviewKind::image},
                                           {"file:///a/b.avif", DocumentPreviewKind::image},
                                           {"file:///a/deck.key", DocumentPreviewKind::quickLook},
                                           {"file:///a/notes.rtfd", DocumentPreviewKind::quickLook},
                                           {"file:///a/page.html", DocumentPreviewKind::quickLook},
                                           {"file:///a/song.mp3", DocumentPreviewKind::quickLook},
                                           {"file:///a/clip.mov", DocumentPreviewKind::quickLook},
                                           {"file:///a/clip.webm", DocumentPreviewKind::quickLook},
                                           {"file:///a/README", DocumentPreviewKind::none},
                                           {"file:///a/notes.txt", DocumentPreviewKind::none},
                                           {"file:///a/.pdf", DocumentPreviewKind::none},
                                           {"https://x.org/paper.pdf?download=1", DocumentPreviewKind::pdf},
                                           {"https://x.org/", DocumentPreviewKind::none}}) {
        auto url = URL::parse(c.url);
        // Has to stop the test on failure, because the next line dereferences the parsed URL.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(documentPreviewKind(*url), c.kind) << c.url;
    }
}

TEST(ImageSources, MarkdownImageLinks) {
    struct Case {
        std::string text;
        std::vector<MarkdownImageLink> links;
    };
    // The address ends at the first closing parenthesis, which is why "x.png)y)" gives "x.png". It
    // may not hold or follow a space, and a title needs double quotes that close; otherwise there
    // is no link at all. The alt text may be empty or span lines but may not contain a closing
    // bracket.
    for (const auto& c : std::vector<Case>{{"![chart](/a.png \"Sales\")", {{"chart", "/a.png"}}},
                                           {"![](x.png)", {{"", "x.png"}}},
                                           {"![a](1.png) and ![b](2.png)", {{"a", "1.png"}, {"b", "2.png"}}},
                                           {"![a](my file.png)", {}},
                                           {"![a](x.png 'single')", {}},
                                           {"![a]b](x.png)", {}},
                                           {"![a](x.png)y)", {{"a", "x.png"}}},
                                           {"![line\nbreak](x.png)", {{"line\nbreak", "x.png"}}},
                                           {"![a](x.png \"open", {}},
                                           {"![a]( x.png)", {}}})
        EXPECT_EQ(markdownImageLinks(c.text), c.links) << c.text;
}

TEST(ImageSources, LooksLikeSvg) {
    EXPECT_TRUE(looksLikeSVG("\n\n  <SVG WIDTH=\"1\"></SVG>"));
    EXPECT_TRUE(looksLikeSVG("<svg></svg>"));
    EXPECT_TRUE(looksLikeSVG("<?xml version=\"1.0\"?>\n<svg width=\"2\"/>"));
    // A prefix is enough here, unlike in the fence choice, where "<svgfoo/>" is shown as code. The
    // two checks are not interchangeable.
    EXPECT_TRUE(looksLikeSVG("<svgfoo"));
    // The svg element must open the text; one nested in other markup does not count.
    EXPECT_FALSE(looksLikeSVG("<div><svg>\n</svg></div>"));
    EXPECT_FALSE(looksLikeSVG("plain"));
}

// What a data URI carries: its bytes, or none. The bytes reach an image decoder, which refuses
// whatever is no picture, so only what the URI itself makes undecodable gives none here.
TEST(ImageSources, DataURIBytes) {
    // An empty string and no value are different results: a URI with an empty payload is still
    // valid.
    struct Case {
        std::string uri;
        std::optional<std::string> bytes;
    };
    // The first comma ends the header, so "data:,a,b" carries "a,b" and a URI without a comma
    // carries nothing. White space inside base64 is dropped: "Q U J D" is read as "QUJD" and gives
    // "ABC", while the three characters "QUJ" lack their padding and fail. Percent-decoded
    // payloads must also be valid UTF-8, so the well-formed escapes "%FF%FE" give nothing. The
    // scheme must be in lower case and at the very start.
    for (const auto& c :
         std::vector<Case>{{"data:image/png;base64,iVBORw==", std::string("\x89PNG", 4)},
                           // The marker may stand anywhere in the header; the media type is never read.
                           {"data:;charset=x;base64;v=1,QUJD", "ABC"},
                           {"data:;base64,QU\nJD\r\n", "ABC"},
                           {"data:;base64,Q U J D", "ABC"},
                           {"data:;base64,", ""},
                           {"data:;base64,QUJ", std::nullopt},
                           // A marker in capitals is no marker: the payload is percent-decoded text.
                           {"data:;BASE64,QUJD", "QUJD"},
                           {"data:image/svg+xml,%3Csvg%20width%3D%221%22%2F%3E", "<svg width=\"1\"/>"},
                           {"data:,a,b", "a,b"},
                           {"data:,100%", std::nullopt},
                           {"data:,%zz", std::nullopt},
                           {"data:,%FF%FE", std::nullopt},
                           {"DATA:;base64,QUJD", std::nullopt},
                           {"data:;base64QUJD", std::nullopt},
                           {" data:,a", std::nullopt},
                           {"", std::nullopt}}) {
        EXPECT_EQ(dataURIBytes(c.uri), c.bytes) << c.uri;
    }
}

TEST(RemoteImage, SvgDocumentOrBitmap) {
    using Kind = RemoteImagePresentation::Kind;
    // The second argument may be the markup itself instead of an address, and is then drawn as a
    // picture.
    EXPECT_EQ(remoteImagePresentation("", "<svg viewBox=\"0 0 1 1\"/>"),
              (RemoteImagePresentation{Kind::svg, "SVG", std::nullopt}));
    auto titled = remoteImagePresentation("Report", "/tmp/r.pdf");
    EXPECT_EQ(titled.kind, Kind::documentCard);
    EXPECT_EQ(titled.title, "Report");
    // A document card without a text of its own gets no title, while the bitmap below falls back
    // to "Image".
    EXPECT_EQ(remoteImagePresentation("", "/tmp/r.pdf").title, std::nullopt);
    EXPECT_EQ(remoteImagePresentation("", "https://x.org/a.png"),
              (RemoteImagePresentation{Kind::bitmap, "Image", std::nullopt}));
}

TEST(RemoteImage, WhereABitmapComesFrom) {
    // Must exist before the "~" path is resolved and live until the comparison, since the expected
    // path lies under its root.
    testkit::TempHome home;
    using Kind = ImageSource::Kind;
    EXPECT_EQ(imageSource("/tmp/r.pdf").kind, Kind::none) << "documents load nothing here";
    EXPECT_EQ(imageSource("data:image/png;base64,AAAA").kind, Kind::dataURI);
    EXPECT_EQ(imageSource("~/pics/a.png"),
              (ImageSource{Kind::path, (home.root() / "pics/a.png").string(), std::nullopt}));
    auto web = imageSource("https://x.org/a.png");
    EXPECT_EQ(web.kind, Kind::url);
    EXPECT_EQ(web.url->absoluteString, "https://x.org/a.png");
    // Spaces do not make the text fail: the whole string comes back as the path of a URL.
    EXPECT_EQ(imageSource("not a url.png").url->path, "not a url.png") << "anything else is tried as a path";
}

TEST(ReasoningText, TagsRemovedExactly) {
    // Only the tags go; the text between them stays, as reasoning is still meant to be read.
    EXPECT_EQ(reasoningDisplayText("<think>Plan: a</think>"), "Plan: a");
    // An opening tag without its partner is removed too. The one space left is the one that
    // followed the tag, so nothing is trimmed or added.
    EXPECT_EQ(reasoningDisplayText("before<thinking> after"), "before after");
    // Tags match in lower case only, and other spellings are kept as text.
    EXPECT_EQ(reasoningDisplayText("<Think>x</THINK>"), "<Think>x</THINK>");
}

} // namespace
