// htmltree: parses an HTML file as the HTML import does (a file import or a
// memory-text import) and prints the import's own tree, before or after
// the system's passes, with libtidy's error and warning totals.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parser_input.h"

namespace {

// Runs one HTML parse and prints the tree it built. main sets up a zeroed import context tied to a
// session, hands the file to the parser by path or as bytes in memory, then prints from the
// document and lexer that the parse left in the context. The passes are reached through a global
// table of slots, which has to be changed before the parse starts. Tree and totals are read before
// the parse is freed, since both come from the context.
const char kUsage[] =
    "usage: htmltree [--before-passes] KIND FILE [OPTIONS [PROPERTIES]]\n"
    "       htmltree help | --help\n"
    "Parses FILE as the HTML import does and prints its tree: one node a line,\n"
    "indented by level; elements with their attributes, texts quoted (\\n, \\t\n"
    "and \\xNN escapes), comments, then libtidy's error and warning totals.\n"
    "KIND is one of:\n"
    "  file    a file import (LoadAndParseHTML)\n"
    "  inline  a memory-text import of the file's bytes (LoadAndParseHTMLInline)\n"
    "OPTIONS is the options text (\"indent\" by default; words such as clean or\n"
    "CharEncoding=latin1), PROPERTIES the import's property string (Charset=...).\n"
    "--before-passes prints the tree as libtidy's steps left it, before the\n"
    "system's own passes. Exit status: 0 when the parse succeeded, 1 when it\n"
    "failed (its status is printed), 2 for wrong use.\n";

// Fills a pass slot without touching the tree. Returning NOERROR reports the pass as successful.
STATUS NoPass(html_import_context*, html_node*, html_source_kind) { return NOERROR; }

}  // namespace

int main(int argc, char** argv) {
    // Index of KIND in argv; the arguments after it are found relative to it. For "htmltree
    // --before-passes file a.html" it is 2, so KIND is argv[2] and FILE argv[3].
    int first = 1;
    bool before_passes = false;
    if (argc > 1 && std::strcmp(argv[1], "--before-passes") == 0) {
        before_passes = true;
        first = 2;
    }
    if (argc == 2 && (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Counts from KIND on: two arguments are required, and OPTIONS and PROPERTIES may follow. With
    // the flag and two arguments argc is 4 and first is 2, which leaves the minimum of 2.
    if (argc - first < 2 || argc - first > 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string kind = argv[first];
    const char* path = argv[first + 1];
    const char* options = argc - first > 2 ? argv[first + 2] : "indent";
    std::string properties = argc - first > 3 ? argv[first + 3] : "";
    // Settled before anything is allocated; from here on, a kind other than "file" can only be
    // "inline".
    if (kind != "file" && kind != "inline") {
        std::fputs(kUsage, stderr);
        return 2;
    }

    LSXLsiSession session;
    // calloc makes every field that is not set below start as zero, including the lexer pointer
    // tested after the parse. The block is released with free, to match.
    html_import_context* context = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
    if (!context) return 1;
    context->session = &session;
    // Points into the local string, which therefore has to stay unchanged and alive while the
    // context is used. Missing or empty properties become a null pointer.
    context->properties = properties.empty() ? nullptr : &properties[0];
    // This replaces all seven slots for the whole process. They are not put back, as the program
    // does a single parse and ends.
    if (before_passes) html_parse_pass_slots = {NoPass, NoPass, NoPass, NoPass, NoPass, NoPass, NoPass};

    InitHTMLExtract(1);
    STATUS status;
    if (kind == "file") {
        status = LoadAndParseHTML(path, options, context);
    } else {
        // Binary mode keeps the file's bytes as they are. The size is passed next to the pointer,
        // so zero bytes inside the file count towards the length.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "htmltree: cannot read %s\n", path);
            std::free(context);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        status = LoadAndParseHTMLInline(text.c_str(), static_cast<DWORD>(text.size()), options, context);
    }
    int result = 0;
    if (status != NOERROR) {
        std::printf("status %u\n", static_cast<unsigned>(status));
        result = 1;
    } else {
        // The lexer may be null even after a successful parse; the tree text is then made with no
        // source text, length 0 and the raw flag false.
        const html_lexer* lexer = context->lexer;
        const std::string tree = HtmlTreeText(context->document, lexer ? lexer->text : nullptr,
                                              lexer ? lexer->length : 0, lexer && lexer->encoding == HTML_INPUT_RAW);
        // Written by size rather than as a C string, so a zero byte would not cut the output
        // short.
        std::fwrite(tree.data(), 1, tree.size(), stdout);
        const html_parse_totals totals = ParsedHTMLTotals(context);
        std::printf("errors %lu warnings %lu\n", static_cast<unsigned long>(totals.errors),
                    static_cast<unsigned long>(totals.warnings));
    }
    // Reached after a failed parse too. The order matters: free_parse and the pool release still
    // use the context, so its own memory goes after them, and the session outlives them all.
    html_parse_entry_points.free_parse(context);
    POOL_FREE(&session, context->doclink_text);
    std::free(context);
    DeInitHTMLExtract();
    return result;
}
