// Content-Location resolution: the reference resolution examples of RFC
// 3986 (section 5.4), and the bases a message's multiparts give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/content_locations.h"
#include "mime/mime_part_items.h"
#include "mime/mime_part_tree.h"

namespace {

TEST(ContentLocations, ReferencesResolveAsRfc3986Says) {
    // The base has a last path segment "d;p" and a query, so the cases show what each kind of
    // reference replaces: "g" drops both and gives /b/c/g, "?y" keeps the segment and changes the
    // query, and "#s" keeps both. Extra ".." steps stop at the root.
    const std::string base = "http://a/b/c/d;p?q";
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"g:h", "g:h"},           {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"}, {"", "http://a/b/c/d;p?q"},  {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},   {"..", "http://a/b/"},          {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},  {"../..", "http://a/"},         {"../../", "http://a/"},
        {"../../g", "http://a/g"}, {"../../../g", "http://a/g"},   {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},    {"/../g", "http://a/g"},        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},    {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},  {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(MimeResolvedUrl(base, c.reference), c.resolved) << c.reference;
    // Without a base a relative location matches only as written.
    EXPECT_EQ(MimeResolvedUrl("", "pics/a.gif"), "pics/a.gif");
    // A base without a scheme is not used either: the result is "a.gif", not "pics/a.gif".
    EXPECT_EQ(MimeResolvedUrl("pics/", "a.gif"), "a.gif");
}

// A related multipart whose Content-Location is the base of its parts'
// relative locations and of its page's sources; a part's own absolute
// location is its base; Content-Base serves where no location does.
TEST(ContentLocations, PartsResolveAgainstTheirMultipart) {
    // Builds a part with just the fields set here. The parent is the index of the enclosing
    // multipart in the vector, -1 for the root.
    auto part = [](const std::string& headers, const std::string& media, int parent) {
        MimeTreePart p;
        p.type = MIME_PART_BODY;
        p.flags = MIME_PART_HAS_HEADERS;
        p.headers = headers;
        p.media = media;
        p.parent = parent;
        return p;
    };
    // The order matters, because parents and the checks below refer to parts by index: 0 is the
    // outer multipart with parts 1 to 5, and 5 is the inner one with parts 6 and 7.
    const std::vector<MimeTreePart> parts = {
        part("Content-Type: multipart/related\r\nContent-Location: http://example.com/mail/\r\n", "multipart/related",
             -1),
        part("Content-Type: text/html\r\n", "text/html", 0),
        part("Content-Type: image/gif\r\nContent-Location: pics/\r\n a.gif\r\n", "image/gif", 0),
        part("Content-Type: image/png\r\nContent-Location: pics/b.png\r\n", "image/png", 0),
        part("Content-Type: image/jpeg\r\nContent-Disposition: attachment\r\nContent-Location: c.jpg\r\n",
             "image/jpeg", 0),
        part("Content-Type: multipart/related\r\nContent-Base: http://other.example/x/\r\n", "multipart/related", 0),
        part("Content-Type: text/html\r\nContent-Location: http://third.example/page.html\r\n", "text/html", 5),
        part("Content-Type: image/gif\r\nContent-Location: d.gif\r\n", "image/gif", 5),
    };
    EXPECT_EQ(MimePartBase(parts, 1), "http://example.com/mail/");
    // The location is folded over two header lines; the line break and the blank after it are
    // dropped, which gives "pics/a.gif" before the base is applied.
    EXPECT_EQ(MimePartLocation(parts, 2), "http://example.com/mail/pics/a.gif");
    // The part's own absolute location wins over the Content-Base of its multipart, part 5.
    EXPECT_EQ(MimePartBase(parts, 6), "http://third.example/page.html");
    EXPECT_EQ(MimePartLocation(parts, 7), "http://other.example/x/d.gif");
    // Collects the pictures that the page in part 1 can refer to. Named takes a source as the page
    // writes it, relative or absolute, and returns the index of the part, or -1 when there is
    // none.
    const MimeLocatedImages located = MimeImageLocations(parts, 1);
    EXPECT_EQ(located.Named("pics/a.gif"), 2);
    EXPECT_EQ(located.Named("http://example.com/mail/pics/a.gif"), 2);
    EXPECT_EQ(located.Named("pics/b.png"), -1) << "no picture of the record format";
    EXPECT_EQ(located.Named("c.jpg"), -1) << "sent as an attachment";
    // A picture in the nested multipart is found from the outer page too, by its full address.
    EXPECT_EQ(located.Named("http://other.example/x/d.gif"), 7);
    // Holds asks by part index and agrees with Named: the GIF in part 7 is in, the PNG in part 3
    // is not.
    EXPECT_TRUE(located.Holds(7));
    EXPECT_FALSE(located.Holds(3));
}

}  // namespace
