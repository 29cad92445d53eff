// Any bytes through the HTML parse set-up into the import's own tree. The
// first byte picks the source (bits 0-1: text in memory, a file, the TEXT
// records of a record list), the option words (bits 2-4), the logical
// emphasis and Word 2000 switches (bits 5 and 6) and the page's character
// set (bit 7: ISO-8859-1); the rest is the page.
// A parse that succeeds must leave a whole tree, and so must each of the
// system's passes; the queries then read every text of it. Every parse,
// refused or not, must give back every block of the general heap.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/tree_queries.h"
#include "platform/nls.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

const char* const kOptions[8] = {
    "indent", "clean indent", "xml indent", "errors indent", "asxhtml indent",
    "CharEncoding=raw indent", "CharEncoding=latin1 indent", "clean CharEncoding=mac indent",
};

struct World {
    LSXLsiSession* session = new LSXLsiSession();
    html_import_context* context = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
    std::string path;
    World() {
        char name[] = "/tmp/dovra_html_tree_XXXXXX";
        int fd = mkstemp(name);
        Require(fd >= 0);
        close(fd);
        path = name;
        context->session = session;
    }
    ~World() { unlink(path.c_str()); }
};

// The page as TEXT records of at most 1,000 bytes each.
void FillList(body_context* list, const uint8_t* data, size_t size) {
    size_t at = 0;
    do {
        const size_t piece = size - at < 1000 ? size - at : 1000;
        const DWORD length = static_cast<DWORD>(8 + piece);
        record_storage* node = NewListRecord(list, 0xFF85, length);
        Require(node != nullptr);
        const BYTE header[8] = {0x85, 0xFF, static_cast<BYTE>(length & 0xFF), static_cast<BYTE>(length >> 8),
                                1, 0, 0, 10};
        memcpy(node->data, header, 8);
        if (piece) memcpy(node->data + 8, data + at, piece);
        Require(AppendBodyRecord(list, node) == NOERROR);
        at += piece;
    } while (at < size);
}

// Each pass of the set-up, followed by the tree check.
html_parse_passes real_passes;
template <html_tree_pass html_parse_passes::*slot>
STATUS Checked(html_import_context* context, html_node* root, html_source_kind kind) {
    const STATUS status = (real_passes.*slot)(context, root, kind);
    Require(CheckHtmlTree(root, context->lexer->length) == 1);
    return status;
}

void CheckEveryPass() {
    static bool done = false;
    if (done) return;
    done = true;
    real_passes = html_parse_pass_slots;
    html_parse_pass_slots = {Checked<&html_parse_passes::nested_div_p>,
                             Checked<&html_parse_passes::word2000_rules>,
                             Checked<&html_parse_passes::clean_tgroup>,
                             Checked<&html_parse_passes::strip_trailing_br>,
                             Checked<&html_parse_passes::clean_row_span>,
                             Checked<&html_parse_passes::clean_form_and_input>,
                             Checked<&html_parse_passes::space_after_span>};
}

// The queries over the finished tree: each text copied into a small room
// that must not be overrun.
void Query(html_import_context* c) {
    int passed = 0;
    FindTagRecursively(c->document, "a", "img", nullptr, &passed);
    FindTagWithAttributeValue(c->document, "p", "class", "MsoNormal");
    html_node* text = nullptr;
    WORD minimum = 0;
    for (int i = 0; i < 200 && (text = FindTextBelow(c->document, text, minimum)) != nullptr; i++) {
        char room[24];
        memset(room, 0x5A, sizeof room);
        const WORD length = CopyTranslatedTextNode(c, text, room, 16, nullptr);
        Require(length < 16 && room[length] == 0);
        for (size_t k = 16; k < sizeof room; k++) Require(room[k] == 0x5A);
        MemFree(FindAttrValueIncludingParents(text, "align", "td", "table"));
        minimum = static_cast<WORD>(text->end);
        CountAncestorTags(text, "ul", "ol");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const char* options = kOptions[(control >> 2) & 7];
    data++;
    size--;
    ResetParseSwitchesForTests();
    ParseSwitches().logical_emphasis = (control >> 5) & 1;
    ParseSwitches().word2000 = !((control >> 6) & 1);
    html_import_context* c = world.context;
    CheckEveryPass();
    c->charset_id = (control & 0x80) ? NLS_CS_ISO88591 : 0;
    const long live = MemLiveBlockCount();
    STATUS status = NOERROR;
    body_context list{};
    switch (control & 3) {
        case 1: {
            FILE* file = fopen(world.path.c_str(), "wb");
            Require(file != nullptr);
            if (size) Require(fwrite(data, 1, size, file) == size);
            fclose(file);
            status = LoadAndParseHTML(world.path.c_str(), options, c);
            break;
        }
        case 2:
            FillList(&list, data, size);
            status = LoadAndParseHTMLFromBodyContext(&list, nullptr, options, c);
            break;
        default: {
            const std::string text(reinterpret_cast<const char*>(data), size);
            status = LoadAndParseHTMLInline(text.data(), static_cast<DWORD>(text.size()), options, c);
            break;
        }
    }
    if (status == NOERROR) {
        Require(c->document != nullptr && c->lexer != nullptr);
        Require(CheckHtmlTree(c->document, c->lexer->length) == 1);
        Query(c);
    } else {
        Require(status == STATUS_INTERRUPTED || status == STATUS_IMAGES_SKIPPED || status == STATUS_OUT_OF_MEMORY);
        Require(c->document == nullptr && c->lexer == nullptr);
    }
    FreeParsedHTML(c);
    FreeListRecords(&list);
    if (c->doclink_text) {
        TarvoDeallocatePtr(world.session, c->doclink_text);
        c->doclink_text = nullptr;
    }
    Require(MemLiveBlockCount() == live);
    return 0;
}
