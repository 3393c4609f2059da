#include "Tools/Web/MarkupText.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(MarkupText, StripsScriptsStylesAndTagsThenFoldsWhiteSpace) {
    struct Case {
        std::string html;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"<b>bold</b>", " bold "},
        {"a<br/>b", "a b"},
        {"one\ntwo\r\n\tthree  four", "one two three four"},
        {"a\u00a0\u2003\u3000b\u0085c\u2028d\vE\fF", "a b c d E F"},
        // Not white space: U+200B and U+180E.
        {"a\u200bb\u180ec", "a\u200bb\u180ec"},
        {"<script>var x = '<p>';</script>after", "after"},
        {"<script type=\"a\">one</script>mid<script>two</script>end", "midend"},
        {"<style>p{}</style><p>x</p>", " x "},
        // The opening tag ends at its first ">", the element at the first closing tag after that.
        {"<script a='>'>code</script>rest", "rest"},
        {"<script>a<script>b</script>c", "c"},
        {"<script>a</script>b</script>c", "b c"},
        // Only lower-case names are elements; "<scripts>" still opens one.
        {"<SCRIPT>shown()</SCRIPT>", " shown() "},
        {"<scripts>x</script>y", "y"},
        // An element that never closes is just tags and text.
        {"<script>never closed", " never closed"},
        {"<style>p{}", " p{}"},
        // Removing a script can join the pieces of a style element.
        {"<sty<script></script>le>x</style>y", "y"},
        {"<>", "<>"},
        {"a < b > c", "a c"},
        {"1 < 2", "1 < 2"},
        {"<<<a>", " "},
        {"<a<b>c>", " c>"},
        {"x>y", "x>y"},
        {"&amp; &lt;p&gt;", "&amp; &lt;p&gt;"},
        {"<p\nclass='x'\n>multi\nline</p>", " multi line "},
        // Invalid UTF-8 goes through as it is.
        {"a\xff<b>\xc3", "a\xff \xc3"},
        // A cut three-byte sequence keeps the byte after it.
        {"x\xe2\x80y z", "x\xe2\x80y z"},
        {"\xe2\x80\x20!", "\xe2\x80 !"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripMarkup(c.html), c.text) << c.html;
}

TEST(MarkupText, DeepNestingNeedsNoStack) {
    // 100,000 nested elements, 5 MB of markup: a recursive reader would overflow the stack.
    std::string html;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i)
        html += "<div class=\"level\" data-x=\"" + std::to_string(i) + "\">";
    html += "core";
    for (int i = 0; i < depth; ++i)
        html += "</div>";
    html.append(5 * 1024 * 1024 - html.size(), '<');
    EXPECT_GE(html.size(), 5u * 1024 * 1024);
    const std::size_t unclosed = html.size() - (html.find_last_not_of('<') + 1);
    // The trailing "<" never close: they stay text.
    EXPECT_EQ(stripMarkup(html), " core " + std::string(unclosed, '<'));
}

} // namespace
} // namespace kestrune
