// Pages for the HTML import's benchmark and checks, made from a fixed seed:
// headings, paragraphs with inline markup and links, lists, tables, a style
// sheet, entities and non-ASCII text (Page), a Word 2000 page with Office
// classes and styles and conditional sections (WordPage), or paragraphs of
// font faces (FacePage). The same size and seed always give the same page.
#ifndef BENCH_HTML_PAGES_H
#define BENCH_HTML_PAGES_H

#include <stddef.h>
#include <stdio.h>

#include <random>
#include <string>

namespace html_pages {

inline const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa",
                              "lambda", "sigma", "omega", "caf\xC3\xA9", "\xC3\xBC" "ber", "na\xC3\xAFve",
                              "\xE6\xBC\xA2\xE5\xAD\x97", "stra\xC3\x9F" "e", "&eacute;t&eacute;", "a&amp;b"};

inline std::string Words(std::mt19937& random, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        if (i) out += random() % 9 == 0 ? "&nbsp;" : " ";
        out += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    }
    return out;
}

inline std::string InlineRun(std::mt19937& random) {
    switch (random() % 6) {
        case 0: return "<b>" + Words(random, 2) + "</b>";
        case 1: return "<i>" + Words(random, 3) + "</i>";
        case 2: return "<a href=\"page" + std::to_string(random() % 100) + ".html\">" + Words(random, 2) + "</a>";
        case 3: return "<span class=\"note\">" + Words(random, 2) + "</span>";
        case 4: return "<font color=\"#336699\">" + Words(random, 2) + "</font>";
        default: return Words(random, 4);
    }
}

inline std::string Page(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string page =
        "<html><head><title>Report</title><meta name=\"content-type\" content=\"text/html; charset=utf-8\">"
        "<style type=\"text/css\">body {font-family: Arial} p.note {color: #333} td {padding: 2px}</style>"
        "</head><body>\n";
    while (page.size() < size) {
        page += "<h2>" + Words(random, 3) + "</h2>\n";
        for (int p = 0; p < 4; p++) {
            page += "<p>";
            for (int r = 0; r < 6; r++) page += InlineRun(random) + " ";
            page += "</p>\n";
        }
        page += "<ul>";
        for (int i = 0; i < 4; i++) page += "<li>" + InlineRun(random) + "</li>";
        page += "</ul>\n<table border=\"1\">";
        for (int r = 0; r < 3; r++) {
            page += "<tr>";
            for (int c = 0; c < 3; c++) page += "<td>" + Words(random, 2) + "</td>";
            page += "</tr>";
        }
        page += "</table>\n";
    }
    return page + "</body></html>\n";
}

inline std::string WordPage(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string page =
        "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:w=\"urn:schemas-microsoft-com:office:word\" xmlns=\"http://www.w3.org/TR/REC-html40\">\n<head>"
        "<meta name=Generator content=\"Microsoft Word 9\"><title>Memo</title>\n<style>\n<!--\n"
        "p.MsoNormal, li.MsoNormal {margin:0in; font-size:12.0pt;}\n-->\n</style></head>\n"
        "<body lang=EN-US style='tab-interval:.5in'><div class=Section1>\n";
    while (page.size() < size) {
        page += "<p class=MsoNormal style='margin-bottom:6.0pt'><span lang=DE style='font-size:10.0pt'>" +
                Words(random, 8) + "<o:p></o:p></span></p>\n";
        page += "<p class=MsoNormal style='margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1'>"
                "<![if !supportLists]><span style='font-family:Symbol'>*<span style='font:7.0pt \"Times New "
                "Roman\"'>&nbsp;&nbsp; </span></span><![endif]>" +
                Words(random, 5) + "<o:p></o:p></p>\n";
        page += "<p class=MsoBodyText><b><span style='color:navy'>" + Words(random, 3) + "</span></b>" +
                Words(random, 6) + "</p>\n";
    }
    return page + "</div></body></html>\n";
}

// N paragraphs, each a font element naming a face: a face of its own for
// each (distinct), or one face for all.
inline std::string FacePage(int paragraphs, bool distinct) {
    std::string page = "<html><body>\n";
    char face[32];
    for (int i = 0; i < paragraphs; ++i) {
        snprintf(face, sizeof face, "Face %03d", distinct ? i : 0);
        page += std::string("<p><font face=\"") + face + "\">text</font></p>\n";
    }
    return page + "</body></html>\n";
}

}  // namespace html_pages

#endif
