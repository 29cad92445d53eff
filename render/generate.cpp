// The rendering entry points: each call makes one generation context, lets
// GenerateXML fill it from the options, writes the document frame around
// the body that the engine renders with action 2419, and frees it again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

#include "core/item.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "render/generation_context.h"
#include "render/paragraph_index.h"
#include "render/output_buffer.h"
#include "render/output_options.h"
#include "render/output_stage.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/url_text.h"

namespace {

constexpr WORD kGenerateXML = 2419;
constexpr WORD kAttachEncoding = 0x0900;
constexpr WORD kMessageSize = 1024;
// 65406 bytes, the NUL included, so the length of a result fits the 16-bit return_text_length.
constexpr DWORD kResultSize = GENERATION_BUFFER_SIZE;

const char kXhtmlDoctype[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
const char kHtmlDoctype[] = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";

// A frame key's value, whole: the property string bounds it.
class FrameValue {
public:
    // A value is a part of the property string, so a block of that string's size holds it with its
    // NUL. A key that is not found and a failed allocation both leave text_ null, and the caller
    // then sees the key as absent.
    FrameValue(const char* properties, const char* key) {
        if (!properties) return;
        const size_t size = std::strlen(properties) + 1;
        text_ = static_cast<char*>(std::malloc(size));
        if (text_ && !ExtractPropertySized(properties, key, text_, size)) {
            std::free(text_);
            text_ = nullptr;
        }
    }
    ~FrameValue() { std::free(text_); }
    // The object owns text_; a copy would free the same block twice.
    FrameValue(const FrameValue&) = delete;
    FrameValue& operator=(const FrameValue&) = delete;

    // Found at all, even with an empty value; nonEmpty() also asks for at least one character, and
    // text() turns an absent value into "".
    bool present() const { return text_ != nullptr; }
    bool nonEmpty() const { return text_ && *text_; }
    const char* text() const { return text_ ? text_ : ""; }

private:
    char* text_ = nullptr;
};

// Appends to the context's output until the first failure, which status_ keeps: later writes then
// do nothing. A run of writes therefore needs just one look at status() at its end.
class FrameWriter {
public:
    explicit FrameWriter(html_generation_context* context) : context_(context) {}
    STATUS status() const { return status_; }
    void Put(const char* text) {
        if (status_ == NOERROR) status_ = AppendOutputString(context_, text);
    }
    // An address in the platform's character set, written as a URL
    // attribute's value is (characters beyond ASCII as escaped UTF-8).
    void Address(const char* text) {
        if (status_ == NOERROR) status_ = AppendURLText(context_, text, static_cast<DWORD>(std::strlen(text)), 0);
    }
    // Text in the platform's character set, written as a text run's
    // characters are, so that the head is in the output's set too.
    void Translated(const char* text) {
        if (status_ == NOERROR) status_ = AppendRunText(context_, text, static_cast<DWORD>(std::strlen(text)));
    }
    // The key's value as given, when present; else fallback() when the
    // default applies.
    template <typename Fallback>
    void Key(const char* key, bool useDefault, Fallback fallback) {
        // present() decides, not nonEmpty(): a key found with an empty value writes nothing and
        // still keeps the default out.
        FrameValue value(context_->properties, key);
        if (value.present())
            Put(value.text());
        else if (useDefault)
            fallback();
    }

private:
    html_generation_context* context_;
    STATUS status_ = NOERROR;
};

// Writes what stands before the body: preface, doctype, opening tag and head, in that order. Each
// key replaces its whole piece, so a given HeadTag= also leaves out the title, base and meta tags
// built below. A fragment gets no defaults but still gets the keys that are given, and the plain
// flavour stops after the preface.
void WriteHead(html_generation_context* context, FrameWriter& out, const TarvoRTChunk* chunk,
               const char* subDefinition) {
    const bool fragment = (context->options1 & OPT1_FRAGMENT) != 0;
    const bool xhtml = context->flavour == FLAVOUR_XHTML;
    out.Key("Preface=", false, [] {});
    if (context->flavour == FLAVOUR_PLAIN) return;
    out.Key("Doctype=", !fragment, [&] { out.Put(xhtml ? kXhtmlDoctype : kHtmlDoctype); });
    out.Key("OpeningTag=", !fragment, [&] {
        out.Put(xhtml ? "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"" : "<html lang=\"");
        FrameValue language(context->properties, "LanguageAbbrev=");
        out.Translated(language.present() ? language.text() : "en");
        out.Put("\">");
        char comment[256];
        // The precision bounds the text: 5 characters of opening, at most 200 of version, 2 of
        // separator, 10 of date and 4 of closing make 221, which fits the 256 bytes with the NUL.
        std::snprintf(comment, sizeof comment, "<!-- %.200s, %.2d/%.2d/%.4d -->", version_string_long,
                      context->month, context->day, context->year);
        out.Put(comment);
    });
    out.Key("HeadTag=", !fragment, [&] {
        out.Put("<head><title>");
        FrameValue title(context->properties, "Title=");
        out.Translated(title.text());
        out.Put("</title>");
        FrameValue base(context->properties, "BaseHREF=");
        // An empty BaseHREF= counts as none, since an empty base tag would say nothing about where
        // links start.
        if (base.nonEmpty()) {
            out.Put("<base href=\"");
            out.Address(base.text());
            out.Put(xhtml ? "\" />" : "\">");
        }
        const char* close = xhtml ? " />" : ">";
        if (!(context->options1 & OPT1_STANDARD_FONT_TAGS)) {
            out.Put("<meta http-equiv=\"Content-Style-Type\" content=\"text/css\"");
            out.Put(close);
        }
        // A null definition counts as "Everything", which is not worth an abstract by itself. With
        // definition "Memo" and sub-definition "Body" the content is "Memo; Body"; with
        // "Everything" and "Body" it is just "Body".
        const char* definition = chunk->definition ? chunk->definition : "Everything";
        const bool everything = std::strcmp(definition, "Everything") == 0;
        const bool sub = subDefinition && *subDefinition;
        if (!everything || sub) {
            out.Put("<meta name=\"ABSTRACT\" content=\"");
            if (!everything) {
                out.Translated(definition);
                if (sub) out.Put("; ");
            }
            if (sub) out.Translated(subDefinition);
            out.Put("\"");
            out.Put(close);
        }
    });
    // The default head is left open because "</head><body>" is written later, once per rendering
    // (head_written). A HeadTag= value may bring its own "</head>"; those 7 characters are taken
    // off again so that the head is not closed twice.
    if (out.status() == NOERROR && context->buffer_used > 10 && OutputEndsWith(context, "</head>", true))
        TruncateOutput(context, 7);
}

// The counterpart of WriteHead, with the same rules: the closing tags are defaults outside a
// fragment, and the plain flavour gets the Postscript= text alone.
void WriteTail(html_generation_context* context, FrameWriter& out) {
    const bool fragment = (context->options1 & OPT1_FRAGMENT) != 0;
    if (context->flavour != FLAVOUR_PLAIN) {
        out.Key("ClosingBody=", !fragment, [&] { out.Put("</body>"); });
        out.Key("ClosingTag=", !fragment, [&] { out.Put("</html>"); });
    }
    out.Key("Postscript=", false, [] {});
}

// Keeps the first failure: a later one, often a consequence of it, does not replace it.
void SetError(TarvoRTChunk* chunk, WORD status) {
    if (chunk->last_error == NOERROR) chunk->last_error = status;
}

// An image database the options opened is closed whatever became of the
// rendering; the item's own database never is.
void CloseImageDatabase(TarvoRTChunk* chunk, html_generation_context* context) {
    // With OPT1_OWN_IMAGE_DB set the handle stays open here. Without an item there is no handle to
    // compare with, so the database is closed.
    if (!(context->options1 & OPT1_OWN_IMAGE_DB) && context->image_db &&
        (!chunk->item || context->image_db != chunk->item->db_handle))
        NSFDbClose(context->image_db);
    context->image_db = NULLHANDLE;
}

// Takes the session as a parameter because a context that never reached GenerateXML has no session
// stored in it, just zeroes. What the context points to goes first and the context last. Pool
// blocks go back through POOL_FREE and encoded_text, from the C heap, through free; a caller's
// buffer is left alone, as own_buffer is 0 for it.
void FreeContext(LSXLsiSession* session, html_generation_context* context) {
    FreeOutputOptions(context);
    // What a stopped walk left open or loaded.
    FreeXMLStacks(context);
    ReleaseRenderCharsets(context);
    FreeTableState(context);
    FreeParagraphIndex(context);
    if (context->properties) POOL_FREE(session, context->properties);
    if (context->own_buffer && context->buffer) POOL_FREE(session, context->buffer);
    std::free(context->encoded_text);
    POOL_FREE(session, context);
}

// Run before each rendering, so that a call that fails early reports an empty text and not the
// answer of the call before.
void ClearSessionAnswers(LSXLsiSession* session) {
    session->main_scratch[0] = 0;
    session->return_text[0] = 0;
    session->return_text_length = 0;
}

// Hangs the context on the chunk's private record, where GenerateXML looks for it. The caller has
// already checked session and internal, which are used here unchecked, and must clear the pointer
// after freeing the context.
html_generation_context* MakeContext(TarvoRTChunk* chunk) {
    auto* context =
        static_cast<html_generation_context*>(POOL_ALLOC(chunk->session, sizeof(html_generation_context), 1));
    if (context) chunk->internal->generation_context = context;
    return context;
}

}  // namespace

// Fills the context that MakeContext left on the chunk, then writes head, body and tail into its
// buffer. Failures are reported in last_error alone. An early return frees nothing: the context
// and what it holds by then stay with the caller, which runs FreeContext in either case.
void TarvoRTChunk::GenerateXML(int, int mimeMode, char* subDefinition, char* format, char* properties,
                               WORD propertiesLength, char* buffer, unsigned long* bufferSize, WORD partNumber,
                               FILE* file, char* fileName, ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData) {
    last_error = 0;
    html_generation_context* context = internal ? internal->generation_context : nullptr;
    if (!context || !session) {
        last_error = STATUS_BAD_ARGUMENT;
        return;
    }
    internal->ActOnText = actOnText;
    internal->QueryLinkData = queryLinkData;
    context->session = session;
    context->mime_mode = mimeMode ? 1 : 0;
    context->mime_part_number = partNumber;
    context->out_file = file;

    if (buffer && bufferSize) {
        // At most 65536 bytes of the caller's buffer are used: of 100000 offered, the rest is
        // neither cleared nor written. Clearing gives the output the NUL it must have at
        // write_ptr.
        const unsigned long size = *bufferSize < 65536ul ? *bufferSize : 65536ul;
        std::memset(buffer, 0, size);
        AttachOutputBuffer(context, buffer, static_cast<DWORD>(size));
    } else {
        char* own = static_cast<char*>(POOL_ALLOC(session, GENERATION_BUFFER_SIZE, 1));
        if (!own) {
            last_error = STATUS_OUT_OF_MEMORY;
            return;
        }
        // Marks the block as the context's own, so that FreeContext returns it to the pool.
        context->own_buffer = 1;
        AttachOutputBuffer(context, own, GENERATION_BUFFER_SIZE);
    }
    // A length of 0 means no properties at all; GenerateHTML therefore measures the string before
    // it calls.
    if (properties && propertiesLength) {
        context->properties = POOL_COPY(session, properties, propertiesLength);
        if (!context->properties) {
            last_error = STATUS_OUT_OF_MEMORY;
            return;
        }
    }
    context->flavour = FlavourFromFormat(format);
    context->image_handling = 1;
    context->attachment_handling = 1;
    context->item = item;
    context->chunk = this;
    const time_t now = std::time(nullptr);
    struct tm local;
    // tm_mon counts from 0 and tm_year from 1900, so 2 and 124 become month 3 of 2024. If the
    // conversion fails, the zeroes of the new context stay and the comment shows 00/00/0000.
    if (localtime_r(&now, &local)) {
        context->month = local.tm_mon + 1;
        context->day = local.tm_mday;
        context->year = local.tm_year + 1900;
    }
    ApplyMimeDefaults(context, fileName);

    // A failed option copy leaves nothing written and says so.
    const STATUS options = ReadOutputOptions(context);
    if (options != NOERROR) {
        last_error = options;
        return;
    }
    FrameWriter frame(context);
    WriteHead(context, frame, this, subDefinition);
    if (frame.status() != NOERROR) {
        SetError(this, frame.status());
        return;
    }
    // An image database that did not open leaves the body out.
    if (last_error == NOERROR) AlterRichText(kGenerateXML, 0, 0, 0, 0, nullptr, nullptr, subDefinition, nullptr);
    // The body's result is kept before the tail is written. The tail follows even a failed body,
    // so that the document is still closed, but its own failure is reported just when the body had
    // none.
    const WORD rendered = last_error;
    FrameWriter tail(context);
    WriteTail(context, tail);
    if (tail.status() != NOERROR && rendered == NOERROR) last_error = tail.status();
    session->return_text_length = static_cast<WORD>(context->buffer_used);
}

// Renders into a context buffer and returns a copy in a separate pool block, which is not freed
// here. A null callback keeps the one already stored in internal, unlike in GenerateHTMLToMime,
// which passes its arguments on as they are.
char* TarvoRTChunk::GenerateHTML(char* subDefinition, char* format, char* properties, WORD propertiesLength,
                                 ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData) {
    if (!session || !internal) return nullptr;
    if (actOnText) internal->ActOnText = actOnText;
    if (queryLinkData) internal->QueryLinkData = queryLinkData;
    last_error = 0;
    ClearSessionAnswers(session);
    char* result = static_cast<char*>(POOL_ALLOC(session, kResultSize, 1));
    html_generation_context* context = MakeContext(this);
    // Either allocation may have failed. A context that was made is freed, and a result block that
    // was made still goes to the caller, so last_error and not the pointer tells of the failure.
    if (!result || !context) {
        if (context) FreeContext(session, context);
        internal->generation_context = nullptr;
        last_error = STATUS_OUT_OF_MEMORY;
        return result;
    }
    if (properties && !propertiesLength) {
        const size_t length = std::strlen(properties);
        // Clamped before the cast: a string of 70000 characters gives 65535, where the cast alone
        // would wrap to 4464.
        propertiesLength = static_cast<WORD>(length < 0xFFFF ? length : 0xFFFF);
    }
    GenerateXML(0, 0, subDefinition, format, properties, propertiesLength, nullptr, nullptr, 0, nullptr, nullptr,
                internal->ActOnText, internal->QueryLinkData);

    // The buffer keeps its text within the result block; anything longer
    // is refused rather than cut.
    DWORD length = session->return_text_length;
    // 65405 characters are the most that leave room for the NUL. When GenerateXML returned early,
    // the length is still the 0 from ClearSessionAnswers, and the result is an empty text.
    if (length > kResultSize - 1) {
        SetError(this, STATUS_OUT_OF_MEMORY);
        length = 0;
        session->return_text_length = 0;
    }
    if (length && context->buffer) std::memcpy(result, context->buffer, length);
    result[length] = 0;
    // The image database's handle lives in the context, so it is closed before the context is
    // freed.
    CloseImageDatabase(this, context);
    FreeContext(session, context);
    internal->generation_context = nullptr;
    internal->ActOnText = nullptr;
    return result;
}

// Renders one MIME part. The text stays in the buffer, goes to the caller's file, or goes to a
// temporary file that is then attached to the item's note. counters (four entries) and counter5
// are read before the rendering and written back after it, so a caller can carry them from part to
// part. attachedName, when given, needs room for GENERATION_TEMP_NAME bytes.
void TarvoRTChunk::GenerateHTMLToMime(int reserved, int mimeMode, char* format, char* properties,
                                      WORD propertiesLength, char* buffer, unsigned long* bufferSize, WORD partNumber,
                                      char* attachedName, FILE* file, char* fileName, ACTONTEXTPROC actOnText,
                                      QUERYLINKDATAPROC queryLinkData, int* counters, int* counter5) {
    if (!session || !internal) return;
    last_error = 0;
    internal->rendered_longest_line = 0;
    ClearSessionAnswers(session);
    if (attachedName) std::memset(attachedName, 0, 4);
    html_generation_context* context = MakeContext(this);
    if (!context) {
        last_error = STATUS_OUT_OF_MEMORY;
        if (bufferSize) *bufferSize = 0;
        return;
    }
    for (int i = 0; i < 4 && counters; ++i) context->mime_counters[i] = static_cast<DWORD>(counters[i]);
    // counter5: bit 0x1 the collapse icon, bit 0x2 the tab icon.
    if (counter5) {
        // Just these two bits are carried: 3 sets both fields, 2 the tab icon alone. If the
        // rendering then uses the collapse icon too, the 2 goes back as 3.
        context->mime_counters[4] = static_cast<DWORD>(*counter5) & 0x1;
        context->tab_image_used = (*counter5 & 0x2) ? 1 : 0;
    }
    // GenerateXML takes a writable char*, to which a string literal does not convert.
    char noSubDefinition[] = "";
    GenerateXML(reserved, mimeMode, noSubDefinition, format, properties, propertiesLength, buffer, bufferSize,
                partNumber, file, fileName, actOnText, queryLinkData);
    for (int i = 0; i < 4 && counters; ++i) counters[i] = static_cast<int>(context->mime_counters[i]);
    if (counter5) *counter5 = (context->mime_counters[4] ? 0x1 : 0) | (context->tab_image_used ? 0x2 : 0);

    if (file && context->buffer) {
        // Set before the flush, so that the pass keeps no unfinished line back: no later pass
        // would write it.
        context->last_pass = 1;
        const WORD status = FlushOutput(context, 0);
        if (status != NOERROR) SetError(this, status);
        // Buffered text may fail to reach the file only now. The file is the caller's and stays
        // open.
        if (std::fflush(file) != 0) SetError(this, STATUS_OUT_OF_MEMORY);
    } else if (context->temp_file) {
        // The tail written after the last flush belongs in the file too.
        const WORD status = FlushOutput(context, 1);
        if (status != NOERROR) SetError(this, status);
        if (std::fflush(context->temp_file) != 0) SetError(this, STATUS_OUT_OF_MEMORY);
        // Closing can still report a failed write, so it comes before the check of last_error. It
        // also has to come before the attaching, which reads the file by its path.
        if (std::fclose(context->temp_file) != 0) SetError(this, STATUS_OUT_OF_MEMORY);
        context->temp_file = nullptr;
        if (last_error != NOERROR) {
            // A cut part is not attached as if it were whole.
            unlink(context->temp_file_path);
        } else {
            // The note handle comes from the item; without one the attaching counts as failed.
            const STATUS attached = item ? NSFNoteAttachFile(item->note_handle, "$FILE", 5, context->temp_file_path,
                                                             context->temp_file_name, kAttachEncoding)
                                         : STATUS(STATUS_BAD_ARGUMENT);
            if (attached == NOERROR) {
                unlink(context->temp_file_path);
            } else {
                // Starts empty and has one byte beyond the size passed on, so the message ends in
                // a NUL whatever is loaded.
                char message[kMessageSize + 1] = "";
                OSLoadString(NULLHANDLE, static_cast<STATUS>(attached & 0x3FFF), message, kMessageSize);
                SendToMessageHandler(message);
            }
            if (attachedName)
                std::snprintf(attachedName, GENERATION_TEMP_NAME, "%s", context->temp_file_name);
        }
    }
    // Taken again because the flushes above may have changed buffer_used: the caller learns how
    // much the buffer holds now, not how much was rendered. Without a buffer the length stays 0.
    if (context->buffer) session->return_text_length = static_cast<WORD>(context->buffer_used);
    if (bufferSize) *bufferSize = session->return_text_length;
    // Copied out while the context still exists; the caller finds the value in the chunk's private
    // record.
    internal->rendered_longest_line = context->longest_line;
    CloseImageDatabase(this, context);
    if (!context->own_buffer) context->buffer = nullptr;
    FreeContext(session, context);
    internal->generation_context = nullptr;
}
