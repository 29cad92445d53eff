#include "htmlimport/link_import.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "generation/emit_brackets.h"
#include "generation/link_builders.h"
#include "generation/record_sink.h"
#include "core/view_selection.h"
#include "htmlimport/attachment_icon.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/text_font.h"
#include "htmlimport/tree_queries.h"
#include "core/attachment_backend.h"
#include "core/attachment_names.h"
#include "generation/graphic_records.h"
#include "platform/database.h"
#include "platform/id_table.h"
#include "platform/messages.h"
#include "platform/view.h"
#include "platform/memory.h"
#include "platform/nls.h"

namespace {

constexpr WORD SIG_TARGET_FRAME = 0xFFF2;
constexpr WORD HOTSPOT_FILE_TYPE = 4;
constexpr DWORD HOTSPOT_FILE_FLAGS = 8;
// Room of the session's text scratch buffer, in which the anchor and target
// records are built.
constexpr DWORD kScratchRoom = SESSION_TEXT_SIZE;
constexpr DWORD kAnchorHead = 12;
constexpr DWORD kTargetHead = 12;
constexpr DWORD kFileHotspotHead = 16;
// A hotspot's label and an attachment name are cut to this.
constexpr DWORD kLabelMax = 31;
// An address, with the base path before it, stays within a 16-bit length.
constexpr DWORD kHrefMax = 60000;
constexpr const char* kZeroUnid = "00000000000000000000000000000000";
constexpr DWORD kUnidLength = 32;
constexpr DWORD kReplicaLength = 16;
constexpr NOTEID kDefaultViewNote = NOTE_ID_SPECIAL | 0x0008;

// Event slots of the link builders (1-based).
enum : WORD { SLOT_REPLICA = 1, SLOT_VIEW, SLOT_NOTE, SLOT_POPUP, SLOT_HINT, SLOT_ANCHOR };

constexpr DWORD Even(DWORD length) { return (length + 1) & ~1u; }

// Platform bytes of the whole characters of text within limit.
DWORD WholePlatformBytes(const char* text, DWORD length, DWORD limit) {
    if (length <= limit) return length;
    DWORD kept = 0;
    while (kept < limit) {
        BYTE piece[8] = {0};
        const DWORD left = length - kept;
        std::memcpy(piece, text + kept, left < 7 ? left : 7);
        WORD one = 1;
        if (NLS_string_bytes(piece, 1, &one, nullptr) != NOERROR || one == 0) one = 1;
        if (kept + one > limit) break;
        kept += one;
    }
    return kept;
}

// The last attribute of the name with a value (a later one wins).
const char* AttributeValue(const html_node* node, const char* name) {
    const char* value = nullptr;
    for (const html_attr* a = node ? node->attributes : nullptr; a; a = a->next)
        if (a->name && strcasecmp(a->name, name) == 0 && a->value && *a->value) value = a->value;
    return value;
}

bool IsNamed(const html_node* node, const char* name) {
    return node && IsHtmlElement(node) && node->element && SameAsciiName(node->element, name);
}

bool HasText(const html_import_context* context, const html_node* node) {
    return node && node->type == HTML_TEXT_NODE && node->end > node->start && context->lexer &&
           node->end <= context->lexer->length;
}

// Working texts of one link; every block from the session's pool.
class LinkTexts {
public:
    explicit LinkTexts(LSXLsiSession* session) : session_(session) {}
    ~LinkTexts() {
        for (char* block : blocks_)
            if (block) POOL_FREE(session_, block);
    }
    LinkTexts(const LinkTexts&) = delete;
    LinkTexts& operator=(const LinkTexts&) = delete;

    // A pool block of size bytes; null when the pool fails. Every text is
    // written whole before it is read: the pool hands out its largest free
    // block, which zero fill would clear whole.
    char* Block(DWORD size) {
        if (count_ == kBlocks) return nullptr;
        char* block = static_cast<char*>(POOL_ALLOC(session_, size, 0));
        blocks_[count_++] = block;
        return block;
    }
    // Page text (in the parser's encoding) as platform text, cut between
    // characters at limit bytes; *length gets its length. Null when the pool
    // fails.
    char* Platform(const html_import_context* context, const char* text, DWORD sourceLength, DWORD limit,
                   DWORD* length) {
        char* out = Block(PageTextRoom(sourceLength) + 1);
        if (!out) return nullptr;
        DWORD made = TranslatePageText(context, reinterpret_cast<const BYTE*>(text), sourceLength,
                                       reinterpret_cast<BYTE*>(out), 0);
        made = WholePlatformBytes(out, made, limit);
        out[made] = 0;
        if (length) *length = made;
        return out;
    }

private:
    static constexpr int kBlocks = 12;
    LSXLsiSession* session_;
    char* blocks_[kBlocks] = {};
    int count_ = 0;
};

// The event fields of the chunk for one link; cleared when it goes.
class EventFields {
public:
    explicit EventFields(TarvoRTChunk* chunk) : chunk_(chunk) { Clear(); }
    ~EventFields() { Clear(); }
    EventFields(const EventFields&) = delete;
    EventFields& operator=(const EventFields&) = delete;

    void Set(WORD slot, const char* text) {
        chunk_->CleanupEventRetString(slot);
        if (!text) return;
        const size_t length = std::strlen(text);
        chunk_->SetEventRetString(slot, const_cast<char*>(text),
                                  static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length));
    }
    void Clear() {
        for (WORD slot = 1; slot <= CHUNK_EVENT_SLOTS; ++slot) chunk_->CleanupEventRetString(slot);
        chunk_->event_data_kind = 0;
    }

private:
    TarvoRTChunk* chunk_;
};

// "%.8lx%.8lx%.8lx%.8lx" of an originator id, upper case.
void UnidText(const ORIGINATORID& oid, char* out) {
    std::snprintf(out, kUnidLength + 1, "%.8lx%.8lx%.8lx%.8lx", static_cast<unsigned long>(oid.File.Innards[1]),
                  static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                  static_cast<unsigned long>(oid.Note.Innards[0]));
    strupr(out);
}

// This database's replica id in 16 lower-case digits; zeros when unknown.
void ReplicaText(DBHANDLE db, char* out) {
    DBREPLICAINFO info = {};
    if (!db || NSFDbReplicaInfoGet(db, &info) != NOERROR) std::memset(&info, 0, sizeof info);
    std::snprintf(out, kReplicaLength + 1, "%.8lx%.8lx", static_cast<unsigned long>(info.ID.Innards[1]),
                  static_cast<unsigned long>(info.ID.Innards[0]));
}

// The default view's UNID, read once per import.
const char* DefaultViewUnid(html_import_context* context, DBHANDLE db) {
    if (!context->default_view_unid[0]) {
        NOTEHANDLE view = NULLHANDLE;
        if (db && NSFNoteOpen(db, kDefaultViewNote, 0, &view) == NOERROR) {
            ORIGINATORID oid = {};
            NSFNoteGetInfo(view, _NOTE_OID, &oid);
            UnidText(oid, context->default_view_unid);
            NSFNoteClose(view);
        } else {
            std::snprintf(context->default_view_unid, sizeof context->default_view_unid, "%s", kZeroUnid);
        }
    }
    return context->default_view_unid;
}

// Appends text to out (size bytes with the NUL), cut at the room left.
void Append(char* out, size_t size, const char* text) {
    const size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    std::snprintf(out + used, size - used, "%s", text);
}

bool Holds(const char* text, const char* word) { return text && stristr(text, word) != nullptr; }

// What one link is made from.
struct Link {
    chunk_process_state* state;
    html_import_context* context;
    html_node* element;
    TarvoRTItem* item;
    LinkTexts* texts;
    const char* href;   // platform text
    const char* title;  // platform text, null when absent
    const char* text;   // the link text run, null when none
    DWORD textLength;
    const char* anchor;  // decoded anchor name, null when none
    char unid[kUnidLength + 1];
};

DBHANDLE Database(const Link& link) { return link.item ? link.item->db_handle : NULLHANDLE; }
NOTEHANDLE Note(const Link& link) { return link.item ? link.item->note_handle : NULLHANDLE; }

// Script and style source is not shown; neither are comments (no text node).
bool HidesText(const html_node* node) { return IsNamed(node, "script") || IsNamed(node, "style"); }

// The next node below element in document order, not entering hidden
// elements; null at the element's end.
const html_node* NextShown(const html_node* element, const html_node* node) {
    if (node->content && !HidesText(node)) return node->content;
    while (node && node != element && !node->next) node = node->parent;
    return node && node != element ? node->next : nullptr;
}

// The text a reader sees in the element, its text nodes in document order
// joined into one run of page text (a pool block, *length its bytes). Whole
// nodes are taken until the run holds more than a link text can keep, so
// the run stays proportional to the page. False when there is none; true
// with a null run when the pool fails.
bool ShownText(const html_import_context* context, const html_node* element, LinkTexts* texts, const char** run,
               DWORD* length) {
    constexpr DWORD kEnough = LINK_TEXT_MAX * 4;
    *run = nullptr;
    *length = 0;
    DWORD total = 0;
    for (const html_node* node = element->content; node && total <= kEnough; node = NextShown(element, node))
        if (HasText(context, node)) total += node->end - node->start;
    if (total == 0) return false;
    char* out = texts->Block(total + 1);
    if (!out) return true;
    const char* page = reinterpret_cast<const char*>(context->lexer->text);
    DWORD at = 0;
    for (const html_node* node = element->content; node && at < total; node = NextShown(element, node))
        if (HasText(context, node)) {
            std::memcpy(out + at, page + node->start, node->end - node->start);
            at += node->end - node->start;
        }
    out[at] = 0;
    *run = out;
    *length = at;
    return true;
}

// An element that stands in blocks of its own, so that the text in it starts
// a paragraph: a paragraph break cannot stand inside a hotspot.
bool IsBlock(const html_node* node) {
    constexpr DWORD kBlockModels = CM_BLOCK | CM_LIST | CM_DEFLIST | CM_TABLE | CM_ROWGRP | CM_ROW | CM_HEADING;
    static const char* const kNewBlocks[] = {"article", "aside",  "details", "figcaption", "figure",
                                             "footer",  "header", "main",    "nav",        "section"};
    if (!node || node->type != HTML_START_TAG || !node->element) return false;
    // Script, ins, del and the like may also stand inline.
    if (node->tag) return (node->tag->model & kBlockModels) != 0 && !(node->tag->model & CM_INLINE);
    for (const char* name : kNewBlocks)
        if (strcasecmp(node->element, name) == 0) return true;
    return false;
}

// A run of siblings that shows something: an element, or text that is not
// only blanks.
bool RunShows(const html_import_context* context, const html_node* first, const html_node* last) {
    for (const html_node* node = first;; node = node->next) {
        if (node->type != HTML_TEXT_NODE) return true;
        if (HasText(context, node))
            for (DWORD at = node->start; at < node->end; ++at)
                if (!std::isspace(context->lexer->text[at])) return true;
        if (node == last) return false;
    }
}

// The links that stand for one link around blocks, one around each run of
// inline content: made in the tree's pools from a template with the link's
// attributes but its name and id (the anchor stays the element's own).
class LinkCopies {
public:
    LinkCopies(const html_import_context* context, html_node* link) : context_(context), link_(link) {}

    // The copy's attributes, read once; false without memory.
    bool Prepare() {
        html_node* holder = NewHtmlNode(link_, HTML_START_TAG);
        if (!holder) return false;
        // Not a child: the parent only leads to the tree's pools.
        holder->parent = link_;
        for (const html_attr* a = link_->attributes; a; a = a->next) {
            if (!a->name || strcasecmp(a->name, "name") == 0 || strcasecmp(a->name, "id") == 0) continue;
            if (AddHtmlAttribute(holder, a->name, a->value) != NOERROR) return false;
        }
        attributes_ = holder->attributes;
        return true;
    }

    // The siblings first to last moved into a new link in their place; false
    // without memory (the tree as it was).
    bool Wrap(html_node* first, html_node* last) {
        if (!RunShows(context_, first, last)) return true;
        html_node* copy = NewHtmlNode(link_, HTML_START_TAG);
        if (!copy) return false;
        copy->element = link_->element;
        copy->tag = link_->tag;
        copy->closed = 1;
        // One list for every copy: the walk adds attributes to no link.
        SetHtmlAttributes(copy, attributes_);
        html_node* parent = first->parent;
        copy->parent = parent;
        copy->prev = first->prev;
        copy->next = last->next;
        if (copy->prev) copy->prev->next = copy;
        else parent->content = copy;
        if (copy->next) copy->next->prev = copy;
        else parent->last = copy;
        first->prev = nullptr;
        last->next = nullptr;
        copy->content = first;
        copy->last = last;
        for (html_node* node = first; node; node = node->next) node->parent = copy;
        NoteHtmlTreeChange();
        return true;
    }

private:
    const html_import_context* context_;
    html_node* link_;
    html_attr* attributes_ = nullptr;
};

// What the walk over a link's content keeps for one element: the run of
// inline siblings not yet wrapped, and whether a block stands below it.
struct RunFrame {
    html_node* element;
    html_node* run;
    bool holdsBlock;
};

// A child ends: a block (or an element holding one) ends the run before it.
bool EndChild(LinkCopies& copies, RunFrame& frame, html_node* child, bool holdsBlock) {
    if (!holdsBlock) {
        if (!frame.run) frame.run = child;
        return true;
    }
    frame.holdsBlock = true;
    html_node* run = frame.run;
    frame.run = nullptr;
    return !run || copies.Wrap(run, child->prev);
}

// A link around blocks becomes a link around each block's text, as a
// browser shows it: every run of inline content below the link that no
// block interrupts gets a link of its own, and the element keeps only its
// name. libtidy, repairing a page that is not HTML5, closes a link at the
// block that starts in it and drops the link's end tag: the block that
// follows such an emptied link is taken back into it. 0, or 263 (the tree
// whole, some runs wrapped).
STATUS LinkAroundBlocks(const html_import_context* context, html_node* link) {
    if (!link->content) {
        // The paragraph and inline elements closed with the link end where
        // the block starts.
        const html_node* last = link;
        while (!last->next && last->parent && (!IsBlock(last->parent) || IsNamed(last->parent, "p")))
            last = last->parent;
        html_node* block = IsBlock(last->next) ? last->next : nullptr;
        // A part of a list or table stays where its structure needs it.
        if (block && block->tag && (block->tag->model & (CM_LIST | CM_DEFLIST | CM_TABLE | CM_ROWGRP | CM_ROW)))
            block = nullptr;
        if (block) {
            html_node* parent = block->parent;
            if (block->prev) block->prev->next = block->next;
            if (block->next) block->next->prev = block->prev;
            else parent->last = block->prev;
            block->prev = block->next = nullptr;
            block->parent = link;
            link->content = link->last = block;
            NoteHtmlTreeChange();
        }
    }
    // The depth of the content, and whether any block stands in it.
    DWORD depth = 1, deepest = 1;
    bool blocks = false;
    for (const html_node* node = link->content; node;) {
        blocks = blocks || IsBlock(node);
        if (node->content) {
            node = node->content;
            if (++depth > deepest) deepest = depth;
            continue;
        }
        while (node && node != link && !node->next) {
            node = node->parent;
            --depth;
        }
        node = node && node != link ? node->next : nullptr;
    }
    if (!blocks) return NOERROR;
    LinkCopies copies(context, link);
    if (!copies.Prepare()) return STATUS_OUT_OF_MEMORY;
    RunFrame* frames = static_cast<RunFrame*>(MemAlloc((deepest + 1) * sizeof(RunFrame)));
    if (!frames) return STATUS_OUT_OF_MEMORY;
    bool ok = true;
    DWORD level = 0;
    frames[0] = {link, nullptr, false};
    for (html_node* node = link->content; node && ok;) {
        if (node->content) {
            frames[++level] = {node, nullptr, false};
            node = node->content;
            continue;
        }
        ok = EndChild(copies, frames[level], node, IsBlock(node));
        // Up through the elements whose last child this was.
        while (ok && !node->next && level > 0) {
            RunFrame& frame = frames[level];
            const bool holds = frame.holdsBlock || IsBlock(frame.element);
            if (holds && frame.run) ok = copies.Wrap(frame.run, frame.element->last);
            node = frame.element;
            --level;
            ok = ok && EndChild(copies, frames[level], node, holds);
        }
        node = node->next;
    }
    if (ok && frames[0].run) ok = copies.Wrap(frames[0].run, link->last);
    MemFree(frames);
    if (!ok) return STATUS_OUT_OF_MEMORY;
    // The element is no longer the hotspot.
    for (html_attr* a = link->attributes; a;) {
        html_attr* next = a->next;
        if (a->name && strcasecmp(a->name, "href") == 0) RemoveHtmlAttribute(link, a);
        a = next;
    }
    return NOERROR;
}

// Writes a record built in the session's text scratch buffer.
STATUS SendScratch(const Link& link, WORD signature, DWORD length) {
    return CopyCDUpdated(link.context->session->main_scratch, signature, length, &link.state->sink);
}

STATUS EmptyTextRun(const Link& link) {
    const void* font = link.item ? &link.item->internal->cdtext_template : nullptr;
    return GenerateCDTextToRec("", 0, font, link.context);
}

// The anchor record of a name, the name cut to the scratch buffer's room.
STATUS NamedAnchor(const Link& link, const char* name, DWORD length) {
    length = WholePlatformBytes(name, length, kScratchRoom - kAnchorHead);
    BYTE* record = reinterpret_cast<BYTE*>(link.context->session->main_scratch);
    std::memset(record, 0, kAnchorHead);
    const DWORD total = Even(kAnchorHead + length);
    PutWord(record, SIG_CD_ANCHOR);
    PutWord(record + 2, static_cast<WORD>(total));
    PutWord(record + 4, static_cast<WORD>(length));
    std::memcpy(record + kAnchorHead, name, length);
    if (total > kAnchorHead + length) record[kAnchorHead + length] = 0;
    STATUS status = SendScratch(link, SIG_CD_ANCHOR, total);
    if (!status) status = EmptyTextRun(link);
    return status;
}

STATUS TargetRecord(const Link& link, const char* target, DWORD length) {
    length = WholePlatformBytes(target, length, kScratchRoom - kTargetHead - 1);
    BYTE* record = reinterpret_cast<BYTE*>(link.context->session->main_scratch);
    std::memset(record, 0, kTargetHead + length + 1);
    PutWord(record, SIG_TARGET_FRAME);
    PutWord(record + 2, static_cast<WORD>(kTargetHead + length));
    PutWord(record + 4, static_cast<WORD>(length));
    std::memcpy(record + kTargetHead, target, length);
    return SendScratch(link, SIG_TARGET_FRAME, Even(kTargetHead + length));
}

// A doc link hotspot opened around the element's content: the walk imports
// the content in its place (text in every font it has, images too) and the
// element's end closes the hotspot. The content takes the link font unless
// a font element coloured it.
void OpenAroundContent(const Link& link, STATUS status) {
    html_import_context* c = link.context;
    c->text_consumed = 0;
    c->link_open = status == NOERROR ? 1 : 0;
    if (!c->font_colour_name[0])
        std::snprintf(c->font_colour_name, sizeof c->font_colour_name, "%s", "Blue +Underline");
}

// An anchor link to a name in this note; its text is also the pop-up.
STATUS AnchorLink(const Link& link) {
    html_import_context* c = link.context;
    char replica[kReplicaLength + 1];
    ReplicaText(Database(link), replica);
    STATUS status;
    {
        EventFields fields(link.state->chunk);
        link.state->chunk->event_data_kind = LINK_EVENT_DOCLINK_WITH_TEXT;
        fields.Set(SLOT_REPLICA, replica);
        fields.Set(SLOT_VIEW, DefaultViewUnid(c, Database(link)));
        fields.Set(SLOT_NOTE, link.unid);
        fields.Set(SLOT_POPUP, link.text ? link.text : "");
        fields.Set(SLOT_HINT, "*NONE*");
        fields.Set(SLOT_ANCHOR, std::strchr(link.href, '#') + 1);
        status = GenerateLinkBeginFromEventData(nullptr, 0, link.state, 1, 1);
    }
    OpenAroundContent(link, status);
    return status;
}

// The view and note UNIDs of a doc link address's rest. loose: the path form
// of this server, which also takes view/note without a command and "0/" for
// the default view.
void ViewAndNote(const Link& link, const char* rest, bool loose, char* view, char* note) {
    const bool document = Holds(rest, "OpenDocument");
    const bool isView = Holds(rest, "OpenView");
    size_t length = std::strlen(rest);
    const auto takeNote = [&](const char* p) {
        const size_t left = std::strlen(p);
        if (left < kUnidLength) return;
        const char at = p[kUnidLength];
        if ((loose && (at == 0 || at == '#')) || (document && (at == '?' || at == '!' || at == '#'))) {
            std::memcpy(note, p, kUnidLength);
            note[kUnidLength] = 0;
            strupr(note);
        }
    };
    if (length > kUnidLength &&
        ((document && rest[32] == '/') || (isView && (rest[32] == '?' || rest[32] == '!')) ||
         (loose && length > 64 && rest[32] == '/' && (rest[65] == 0 || rest[65] == '#')))) {
        std::memcpy(view, rest, kUnidLength);
        view[kUnidLength] = 0;
        strupr(view);
        takeNote(rest + kUnidLength + 1);
    } else if (length > kUnidLength && document && rest[0] == '0' && rest[1] == '/') {
        std::snprintf(view, kUnidLength + 1, "%s", DefaultViewUnid(link.context, Database(link)));
        takeNote(rest + 2);
    }
}

// A notes: address's view and note, taken as they stand.
void NotesViewAndNote(const char* rest, char* view, char* note) {
    const size_t length = std::strlen(rest);
    if (length < kUnidLength) return;
    const char at = rest[kUnidLength];
    if (at != '/' && at != '?' && at != 0) return;
    std::memcpy(view, rest, kUnidLength);
    view[kUnidLength] = 0;
    const char* p = at ? rest + kUnidLength + 1 : rest + kUnidLength;
    if (std::strlen(p) < kUnidLength) return;
    const char end = p[kUnidLength];
    if (end == 0 || end == '?' || end == '!' || end == '#') {
        std::memcpy(note, p, kUnidLength);
        note[kUnidLength] = 0;
    }
}

// A doc link with text is a hotspot left open around the content; a bare
// one has no hotspot.
STATUS WriteDocLink(const Link& link, WORD kind, const char* replica, const char* view, const char* note) {
    STATUS status;
    {
        EventFields fields(link.state->chunk);
        link.state->chunk->event_data_kind = kind;
        fields.Set(SLOT_REPLICA, replica);
        fields.Set(SLOT_VIEW, view);
        fields.Set(SLOT_NOTE, note);
        fields.Set(SLOT_POPUP, link.title);
        fields.Set(SLOT_ANCHOR, link.anchor);
        status = kind == LINK_EVENT_DOCLINK_WITH_TEXT ? GenerateLinkBeginFromEventData(nullptr, 0, link.state, 1, 1)
                                                       : GenerateLinkFromEventData(nullptr, 0, link.state, 1);
    }
    if (kind == LINK_EVENT_DOCLINK_WITH_TEXT) OpenAroundContent(link, status);
    else link.context->link_open = 0;
    return status;
}

// Form 1: a path of a database on this server. -1 when it does not apply.
int PathDocLink(const Link& link) {
    html_import_context* c = link.context;
    const char* href = link.href;
    if (!c->resolve_doclinks || href[0] != '/' || href[1] == '/' || Holds(href, "$FILE")) return -1;
    char replica[kReplicaLength + 1] = {0};
    const char* rest = nullptr;
    const size_t baseLength = std::strlen(c->base_pathname);
    const size_t length = std::strlen(href);
    if (baseLength && strncasecmp(href + 1, c->base_pathname, baseLength) == 0) {
        ReplicaText(Database(link), replica);
        rest = href + 1 + baseLength;
        if (*rest) ++rest;
    } else if (href[1] == '_' && href[2] == '_' && length > 21 && strncasecmp(href + 19, ".nsf", 4) == 0) {
        std::memcpy(replica, href + 3, kReplicaLength);
        rest = href + 23;
    } else {
        return -1;
    }
    if (*rest == '/') ++rest;
    char view[kUnidLength + 1], note[kUnidLength + 1];
    std::snprintf(view, sizeof view, "%s", kZeroUnid);
    std::snprintf(note, sizeof note, "%s", kZeroUnid);
    ViewAndNote(link, rest, true, view, note);

    const html_node* first = link.element->content;
    const bool withText = first && !IsNamed(first, "img");
    const STATUS status =
        WriteDocLink(link, withText ? LINK_EVENT_DOCLINK_WITH_TEXT : LINK_EVENT_DOCLINK, replica, view, note);
    // Only an image the walk will meet inside the link is the link's own;
    // left set otherwise, the flag would drop a later image of the page.
    if (first && !withText) c->skip_next_image = 1;
    return status;
}

// The replica path "/__" + 16 + ".nsf" in href, or null.
const char* ReplicaPath(const char* href) {
    for (const char* at = std::strstr(href, "/__"); at; at = std::strstr(at + 1, "/__"))
        if (std::strlen(at) > 21 && strncasecmp(at + 19, ".nsf", 4) == 0) return at;
    return nullptr;
}

// Form 2: a replica path or a notes:// address. -1 when it does not apply.
int ReplicaDocLink(const Link& link) {
    html_import_context* c = link.context;
    const char* href = link.href;
    if (!c->resolve_doclinks) return -1;
    const bool notes = strncasecmp(href, "notes://", 8) == 0;
    const char* replicaAt = nullptr;
    const char* rest = nullptr;
    if (const char* path = ReplicaPath(href)) {
        replicaAt = path + 3;
        rest = path + 23;
    } else if (notes) {
        const char* slash = std::strchr(href + 8, '/');
        if (!slash || std::strlen(slash + 1) < kReplicaLength) return -1;
        replicaAt = slash + 1;
        rest = slash + 17;
    } else {
        return -1;
    }
    char replica[kReplicaLength + 1];
    std::memcpy(replica, replicaAt, kReplicaLength);
    replica[kReplicaLength] = 0;
    if (*rest == '/') ++rest;

    WORD kind = LINK_EVENT_DOCLINK;
    bool holdsImage = false;
    if (html_node* first = link.element->content) {
        holdsImage = FindTagRecursively(first, "img", nullptr, nullptr, nullptr) != nullptr;
        if (!holdsImage) {
            html_node* found = FindTextBelow(link.element, nullptr, 0);
            char value[PROPERTY_BUFFER_SIZE];
            const size_t want = c->doclink_text ? std::strlen(c->doclink_text) : 0;
            const WORD got = found ? CopyTranslatedTextNode(c, found, value, sizeof value, nullptr) : 0;
            if (found && want && got == want && strncasecmp(value, c->doclink_text, want) == 0) {
                // The text stands for the doc link itself.
                html_node* gone = found;
                if (IsNamed(first, "span") && first->content == found && !found->next) gone = first;
                DiscardElement(gone);
            } else if (found && HasText(c, found)) {
                kind = LINK_EVENT_DOCLINK_WITH_TEXT;
            } else {
                return NOERROR;
            }
        }
    }
    char view[kUnidLength + 1], note[kUnidLength + 1];
    std::snprintf(view, sizeof view, "%s", kZeroUnid);
    std::snprintf(note, sizeof note, "%s", kZeroUnid);
    if (strncasecmp(href, "notes:", 6) == 0) NotesViewAndNote(rest, view, note);
    else ViewAndNote(link, rest, false, view, note);

    const STATUS status = WriteDocLink(link, kind, replica, view, note);
    if (holdsImage) c->skip_next_image = 1;
    return status;
}

// The label of a file hotspot: the first text down the first children,
// else the fallback; cut to 31 bytes.
DWORD FileLabel(const Link& link, const char* fallback, char* label, bool* image) {
    DWORD length = WholePlatformBytes(fallback, static_cast<DWORD>(std::strlen(fallback)), kLabelMax);
    std::memcpy(label, fallback, length);
    label[length] = 0;
    if (image) *image = false;
    for (const html_node* node = link.element->content; node; node = node->content) {
        if (image && IsNamed(node, "img")) {
            *image = true;
            const char* src = AttributeValue(node, "src");
            link.context->attachment_icon_image = Holds(src, "vwicn005.gif") ? 1 : 0;
        }
        if (HasText(link.context, node))
            return CopyTranslatedTextNode(link.context, node, label, kLabelMax + 1, nullptr);
    }
    return length;
}

// BEGIN and the file hotspot record naming the attachment first, then the
// label.
STATUS FileHotspotBegin(const Link& link, const char* name, DWORD nameLength, const char* label,
                        DWORD labelLength) {
    STATUS status = GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, 0, &link.state->sink);
    if (status) return status;
    BYTE* record = reinterpret_cast<BYTE*>(link.context->session->return_text);
    const DWORD data = nameLength + labelLength + 2;
    const DWORD length = kFileHotspotHead + data;
    std::memset(record, 0, Even(length));
    PutWord(record, SIG_CD_HOTSPOTBEGIN);
    PutWord(record + 2, static_cast<WORD>(length));
    PutWord(record + 4, HOTSPOT_FILE_TYPE);
    PutDword(record + 8, HOTSPOT_FILE_FLAGS);
    PutWord(record + 12, static_cast<WORD>(data));
    std::memcpy(record + kFileHotspotHead, name, nameLength);
    std::memcpy(record + kFileHotspotHead + nameLength + 1, label, labelLength);
    return CopyCDUpdated(record, SIG_CD_HOTSPOTBEGIN, Even(length), &link.state->sink);
}

// Form 3: an attachment of this note. -1 when it does not apply.
int NoteAttachment(const Link& link) {
    html_import_context* c = link.context;
    const char* href = link.href;
    if (!c->auto_attach_files || std::strchr(href, '?') || !Holds(href, link.unid)) return -1;
    const char* at = stristr(href, "$File/");
    if (!at) return -1;
    char name[MAXPATH + 1];
    const DWORD nameLength = WholePlatformBytes(at + 6, static_cast<DWORD>(std::strlen(at + 6)), MAXPATH);
    std::memcpy(name, at + 6, nameLength);
    name[nameLength] = 0;
    if (!nameLength || !Note(link) || !FileAttachmentExistsFromInternalSized(Note(link), name, sizeof name, FALSE))
        return -1;
    char label[kLabelMax + 1];
    const DWORD labelLength = FileLabel(link, name, label, nullptr);
    const STATUS status = FileHotspotBegin(link, name, nameLength, label, labelLength);
    c->link_open = 1;
    return status;
}

// The built-in attachment icon: GRAPHIC, IMAGEHEADER and one IMAGESEGMENT.
STATUS AttachmentIcon(const Link& link) {
    record_sink_state* sink = &link.state->sink;
    CDGRAPHIC graphic = {};
    graphic.Header.Signature = SIG_CD_GRAPHIC;
    graphic.Header.Length = sizeof graphic;
    graphic.Version = 2;
    STATUS status = CopyCDUpdated(&graphic, SIG_CD_GRAPHIC, sizeof graphic, sink);
    CDIMAGEHEADER header = {};
    header.Header.Signature = SIG_CD_IMAGEHEADER;
    header.Header.Length = sizeof header;
    header.ImageType = 1;
    header.Width = ATTACHMENT_ICON_WIDTH;
    header.Height = ATTACHMENT_ICON_HEIGHT;
    header.ImageDataSize = ATTACHMENT_ICON_SIZE;
    header.SegCount = 1;
    if (!status) status = CopyCDUpdated(&header, SIG_CD_IMAGEHEADER, sizeof header, sink);
    BYTE segment[sizeof(CDIMAGESEGMENT) + Even(ATTACHMENT_ICON_SIZE)] = {};
    CDIMAGESEGMENT head = {};
    head.Header.Signature = SIG_CD_IMAGESEGMENT;
    head.Header.Length = sizeof segment;
    head.DataSize = ATTACHMENT_ICON_SIZE;
    head.SegSize = Even(ATTACHMENT_ICON_SIZE);
    std::memcpy(segment, &head, sizeof head);
    std::memcpy(segment + sizeof head, ATTACHMENT_ICON, ATTACHMENT_ICON_SIZE);
    if (!status) status = CopyCDUpdated(segment, SIG_CD_IMAGESEGMENT, sizeof segment, sink);
    return status;
}

void Trace(const char* text) {
    if (debug_level > 2) AddInLogMessageText("%s", NOERROR, text);
}

// Form 4: an attachment kept in a note of the image view, found by the key
// in the address. -1 when it does not apply.
int ImageViewAttachment(const Link& link) {
    html_import_context* c = link.context;
    const char* href = link.href;
    const char* viewName = c->image_view;
    if (!c->auto_attach_files || !viewName[0] || !c->base_pathname[0] || !Holds(href, c->base_pathname))
        return -1;
    const char* view = stristr(href, viewName);
    const char* file = stristr(href, "$File");
    if (!view || !file) return -1;
    const DBHANDLE db = Database(link);
    LSXLsiSession* session = c->session;

    // Without a key before "$File" no lookup is made: the hotspot names no
    // stored attachment.
    char stored[MAXPATH + 1] = {0};
    NOTEHANDLE imageNote = NULLHANDLE;
    NOTEID id = 0;
    const char* keyStart = view + std::strlen(viewName) + 1;
    if (keyStart < file && file[-1] == '/') {
        char key[kLabelMax + 1];
        const DWORD keyLength = WholePlatformBytes(keyStart, static_cast<DWORD>(file - 1 - keyStart), kLabelMax);
        std::memcpy(key, keyStart, keyLength);
        key[keyLength] = 0;
        session->internal->open_view_collection = 0;
        DHANDLE table = NULLHANDLE;
        const STATUS found = ViewSelection(session, db, viewName, key, &table, 0);
        if (session->internal->open_view_collection) {
            NIFCloseCollection(session->internal->open_view_collection);
            session->internal->open_view_collection = 0;
        }
        if (!found) {
            Trace("File Resolved as note id");
            if (!table || !IDScan(table, TRUE, &id)) {
                Trace("Resolved as note id but no note id");
            } else if (NSFNoteOpen(db, id, 0, &imageNote) == NOERROR) {
                char first[MAXPATH + 1] = {0};
                if (FileAttachmentExistsFromInternalSized(imageNote, first, sizeof first, TRUE)) {
                    Trace("Resolved to generate inline");
                    if (CopyAttachmentBackend(db, imageNote, Note(link), first, stored) != NOERROR) stored[0] = 0;
                }
            } else {
                imageNote = NULLHANDLE;
            }
        } else {
            Trace("Resolved as note id but error");
        }
        if (table) OSMemFree(table);
    }

    char fileName[kLabelMax + 1] = {0};
    if (const char* slash = stristr(href, "/$File/")) {
        const DWORD length = WholePlatformBytes(slash + 7, static_cast<DWORD>(std::strlen(slash + 7)), kLabelMax);
        std::memcpy(fileName, slash + 7, length);
        fileName[length] = 0;
    }
    char label[kLabelMax + 1];
    bool image = false;
    FileLabel(link, fileName, label, &image);
    STATUS status = FileHotspotBegin(link, stored, static_cast<DWORD>(std::strlen(stored)), fileName,
                                     static_cast<DWORD>(std::strlen(fileName)));
    c->link_open = 1;
    if (!status) {
        if (!image) {
            status = AttachmentIcon(link);
        } else if (!c->attachment_icon_image && imageNote) {
            status = GenerateCDRecordsFromGraphicAttachment(db, imageNote, "icon.gif", 1, &link.state->sink, 0, 0,
                                                            label, nullptr, nullptr, nullptr, nullptr);
            NSFNoteClose(imageNote);
            imageNote = NULLHANDLE;
            if (!c->preserve_image_notes) {
                const STATUS deleted = NSFNoteDelete(db, id, UPDATE_NOSTUB);
                if (deleted)
                    OSLoadString(NULLHANDLE, deleted, session->message_text,
                                 static_cast<WORD>(sizeof session->message_text));
            }
        }
    }
    if (imageNote) NSFNoteClose(imageNote);
    return status;
}

// The URL of an href: base path put before a relative one.
STATUS UrlHotspot(const Link& link) {
    html_import_context* c = link.context;
    const char* href = link.href;
    const char* base = c->base_pathname;
    const size_t baseLength = std::strlen(base);
    const size_t hrefLength = std::strlen(href);
    char* url = link.texts->Block(static_cast<DWORD>(hrefLength + baseLength + 32));
    if (!url) return STATUS_OUT_OF_MEMORY;
    bool prefixed = false;
    if (std::strchr(href, ':')) prefixed = false;
    else if (href[0] == '/' && href[1] != '/') prefixed = strncasecmp(href + 1, base, baseLength) != 0;
    else prefixed = std::isalnum(static_cast<unsigned char>(href[0])) != 0;
    std::snprintf(url, hrefLength + baseLength + 32, "%s%s", prefixed ? base : "", href);

    LinkStyleText(c, link.element, c->font_colour_name, sizeof c->font_colour_name);
    STATUS status = GenerateURLBeginFromReference(link.text ? link.text : "", static_cast<WORD>(link.textLength),
                                                  url, static_cast<WORD>(std::strlen(url)), link.state, 1);
    // A hotspot whose begin is not written must not be left open.
    if (status != NOERROR) return status;
    status = EmptyTextRun(link);
    c->link_open = 1;
    if (const char* target = AttributeValue(link.element, "target")) {
        DWORD length = 0;
        const char* text = link.texts->Platform(c, target, static_cast<DWORD>(std::strlen(target)),
                                                kScratchRoom, &length);
        if (!text) return STATUS_OUT_OF_MEMORY;
        status = TargetRecord(link, text, length);
    }
    return status;
}

}  // namespace

bool IsHotspotLink(const html_node* node) { return IsNamed(node, "a") && AttributeValue(node, "href"); }

void LinkStyleText(html_import_context* context, html_node* element, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!context || !element) return;
    css_rule* first = context->css_rules;
    css_rule* second = context->second_css_rules;
    char* colour = FindStyleValue(element, "color", first, second);
    const char* link = AttributeValue(element, "link");
    const size_t colourRoom = size < 64 ? size : 64;
    std::snprintf(out, colourRoom, "%s", colour ? colour : link ? link : "Blue");
    if (colour) MemFree(colour);

    if (char* decoration = FindStyleValue(element, "text-decoration", first, second)) {
        const bool underline = Holds(decoration, "underline");
        if (strcasecmp(decoration, "none") == 0) Append(out, size, " -Underline -Strikethrough");
        if (underline) Append(out, size, " +Underline");
        if (Holds(decoration, "line-through")) {
            Append(out, size, " +Strikethrough");
            if (context->link_open && !underline) Append(out, size, " -Underline");
        }
        MemFree(decoration);
    } else {
        Append(out, size, " +Underline");
    }
    if (char* fontSize = FindStyleValue(element, "font-size", first, second)) {
        BYTE points = 0;
        // Only pixels and points set a size; other units leave the font's.
        if (CssFontSizePoints(fontSize, &points)) {
            char text[16];
            std::snprintf(text, sizeof text, " %dpt", points);
            Append(out, size, text);
        }
        MemFree(fontSize);
    }
    if (char* style = FindStyleValue(element, "font-style", first, second)) {
        if (Holds(style, "normal")) Append(out, size, " -italic");
        else if (Holds(style, "italic")) Append(out, size, " +italic");
        MemFree(style);
    }
    if (char* weight = FindStyleValue(element, "font-weight", first, second)) {
        if (Holds(weight, "normal") || Holds(weight, "lighter")) Append(out, size, " -bold");
        else if (Holds(weight, "bold")) Append(out, size, " +bold");
        MemFree(weight);
    }
}

STATUS ImportHTMLHotspot(chunk_process_state* state, html_import_context* context, html_node* element,
                         LONG /*level*/) {
    if (!state || !context || !element || !context->session || !state->chunk) return STATUS_BAD_ARGUMENT;
    LSXLsiSession* session = context->session;
    LinkTexts texts(session);
    Link link = {};
    link.state = state;
    link.context = context;
    link.element = element;
    link.item = state->sink.item ? state->sink.item : state->chunk->item;
    link.texts = &texts;

    if (IsHotspotLink(element)) {
        const STATUS status = LinkAroundBlocks(context, element);
        if (status) return status;
    }
    // Attribute values and the text are page text: stored as platform text.
    const char* run = nullptr;
    DWORD runLength = 0;
    if (ShownText(context, element, &texts, &run, &runLength)) {
        if (!run) return STATUS_OUT_OF_MEMORY;
        link.text = texts.Platform(context, run, runLength, LINK_TEXT_MAX, &link.textLength);
        if (!link.text) return STATUS_OUT_OF_MEMORY;
    }
    const char* href = AttributeValue(element, "href");
    if (href) {
        if (strncasecmp(href, "~clipbrd.ncf", 12) == 0) href += 12;
        link.href = texts.Platform(context, href, static_cast<DWORD>(std::strlen(href)), kHrefMax, nullptr);
        if (!link.href) return STATUS_OUT_OF_MEMORY;
    }
    if (const char* title = AttributeValue(element, "title")) {
        link.title = texts.Platform(context, title, static_cast<DWORD>(std::strlen(title)), LINK_TEXT_MAX, nullptr);
        if (!link.title) return STATUS_OUT_OF_MEMORY;
    }
    std::memset(link.unid, 0, sizeof link.unid);
    if (link.item && link.item->note_handle) {
        ORIGINATORID oid = {};
        NSFNoteGetInfo(link.item->note_handle, _NOTE_OID, &oid);
        UnidText(oid, link.unid);
    } else {
        std::snprintf(link.unid, sizeof link.unid, "%s", kZeroUnid);
    }
    if (link.href) {
        const char* hash = std::strchr(link.href, '#');
        if (hash && hash[1]) {
            char* anchor = texts.Block(static_cast<DWORD>(std::strlen(hash)));
            if (!anchor) return STATUS_OUT_OF_MEMORY;
            char* out = anchor;
            for (const char* at = hash + 1; *at;) {
                if (std::strncmp(at, "%20", 3) == 0) {
                    *out++ = ' ';
                    at += 3;
                } else {
                    *out++ = *at++;
                }
            }
            *out = 0;
            link.anchor = anchor;
        }
    }
    session->internal->operation_properties = nullptr;

    STATUS status = NOERROR;
    if (const char* name = AttributeValue(element, "name")) {
        DWORD length = 0;
        const char* text = texts.Platform(context, name, static_cast<DWORD>(std::strlen(name)), kScratchRoom, &length);
        if (!text) return STATUS_OUT_OF_MEMORY;
        // The element's own text stays: a named anchor often wraps a heading.
        status = NamedAnchor(link, text, length);
    }
    record_sink_state& sink = state->sink;
    sink.preset_link_length = 0;
    sink.preset_popup_length = 0;
    sink.preset_hint_length = 0;
    sink.preset_anchor_length = 0;
    if (status || !link.href) return status;
    if (!element->content && !Holds(link.href, "$FILE")) return NOERROR;

    if (std::strncmp(link.href, "../../", 6) == 0) {
        char editor[PROPERTY_BUFFER_SIZE];
        if (context->properties && ExtractProperty(context->properties, "ZarnEditor=", editor) &&
            strcasecmp(editor, "FCKeditor") == 0)
            link.href += 5;
    }
    if (link.href[0] == '#') return AnchorLink(link);
    int result = PathDocLink(link);
    if (result < 0) result = ReplicaDocLink(link);
    if (result < 0) result = NoteAttachment(link);
    if (result < 0) result = ImageViewAttachment(link);
    if (result >= 0) return static_cast<STATUS>(result);
    return UrlHotspot(link);
}
