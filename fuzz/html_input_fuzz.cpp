// The HTML parser's byte sources and the text-file import on any bytes. The
// first byte picks what is read: its top two bits the source (text in
// memory, an open file, the TEXT records of a record list, or the text-file
// import), its low four bits the encoding (the line length for the import),
// and bit 4 whether each character is also pushed back and read again. For
// the record list the rest is cut into records: each piece starts with a
// byte whose low two bits give its kind (TEXT, PARAGRAPH, TEXT with side
// data, or a TEXT record shorter than its header or a PABREFERENCE) and the
// rest its text length. What the lexer sees must follow the input rules, the
// list's place must stay inside it, and no block of the general heap may
// stay behind.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "fuzz/builder_context.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parser_input.h"
#include "htmlimport/text_file_import.h"
#include "htmlimport/tree_copy.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

struct World {
    LSXLsiSession* session = new LSXLsiSession();
    TarvoRTItem* item = new TarvoRTItem(session);
    std::string path;
    World() {
        char name[] = "/tmp/dovra_html_input_XXXXXX";
        int fd = mkstemp(name);
        Require(fd >= 0);
        close(fd);
        path = name;
    }
    ~World() { unlink(path.c_str()); }
};

void PutWord(std::vector<BYTE>& out, unsigned value) {
    out.push_back(static_cast<BYTE>(value & 0xFF));
    out.push_back(static_cast<BYTE>(value >> 8));
}

record_storage* Append(body_context* list, WORD signature, const std::vector<BYTE>& record) {
    record_storage* node = NewListRecord(list, signature, static_cast<DWORD>(record.size()));
    Require(node != nullptr);
    if (!record.empty()) std::memcpy(node->data, record.data(), record.size());
    Require(AppendBodyRecord(list, node) == NOERROR);
    return node;
}

std::vector<BYTE> TextRecord(WORD signature, const uint8_t* text, size_t length) {
    std::vector<BYTE> record;
    PutWord(record, signature & 0xFF);
    record[1] = 0xFF;
    PutWord(record, static_cast<unsigned>(8 + length));
    for (BYTE font : {1, 0, 0, 10}) record.push_back(font);
    record.insert(record.end(), text, text + length);
    return record;
}

void BuildList(body_context* list, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const size_t length = std::min<size_t>(head >> 2, size - at);
        const uint8_t* text = data + at;
        switch (head & 3) {
            case 0:
                Append(list, head & 0x80 ? 0xFFE4 : 0xFF85, TextRecord(head & 0x80 ? 0xFFE4 : 0xFF85, text, length));
                at += length;
                break;
            case 1:
                Append(list, 0x81, {0x81, 0x02});
                break;
            case 2: {
                // Side data holding the text on its own, exactly sized.
                record_storage* node = Append(list, 0xFF85, TextRecord(0xFF85, text, length / 2));
                record_text_info* info = new record_text_info();
                info->text = new char[length ? length : 1];
                std::memcpy(info->text, text, length);
                info->length = static_cast<WORD>(length);
                node->side_data = info;
                node->flags = static_cast<WORD>(node->flags | RECORD_SIDE_OWNS_TEXT);
                at += length;
                break;
            }
            default:
                if (head & 0x80) {
                    Append(list, 0x83, {0x83, 0x04, 0x01, 0x00});
                } else {
                    // A TEXT record shorter than its header.
                    std::vector<BYTE> record(2 + (head >> 2) % 6, 0);
                    record[0] = 0x85;
                    record[1] = 0xFF;
                    Append(list, 0xFF85, record);
                }
                break;
        }
    }
}

bool InList(body_context* list, record_storage* wanted) {
    for (record_storage* node = GetNextCDRecord(list, nullptr); node; node = GetNextCDRecord(list, node))
        if (node == wanted) return true;
    return false;
}

void ReadThrough(html_input_stream* in, bool pushBack) {
    Require(in != nullptr);
    html_lexer* lexer = NewLexer(in);
    Require(lexer != nullptr);
    const int encoding = in->encoding;
    for (size_t count = 0;; count++) {
        int c = ReadChar(in);
        if (pushBack && c != HTML_END_OF_STREAM) {
            UngetChar(c, in);
            Require(ReadChar(in) == c);
        }
        if (c == HTML_END_OF_STREAM) break;
        Require(c >= 0);
        Require(c != '\t' && c != '\r');
        if (encoding != HTML_INPUT_RAW) Require(!(c > 0 && c < 32 && c != '\n' && c != 27));
        if (encoding != HTML_INPUT_RAW && encoding != HTML_INPUT_ISO2022) Require(c < 128 || c > 159);
        // Raw text is platform text: a group's data bytes come as raw-byte
        // code points, which the lexer keeps as the byte itself.
        if (encoding == HTML_INPUT_RAW)
            Require(c < 256 || (static_cast<DWORD>(c) >= RawByteCodePoint(0) && static_cast<DWORD>(c) <= RawByteCodePoint(255)));
        const DWORD before = lexer->length;
        Require(AddCharToLexer(lexer, static_cast<DWORD>(c)) == NOERROR);
        Require(lexer->length > before && lexer->length <= before + 6 && lexer->length <= lexer->capacity);
        if (encoding == HTML_INPUT_RAW || c < 128) Require(lexer->length == before + 1);
        Require(in->column >= 1 && in->line >= 1);
    }
    Require(ReadChar(in) == HTML_END_OF_STREAM);
    FreeLexer(lexer);
    FreeInputStream(in);
}

const WORD kLineLengths[16] = {0, 1, 2, 3, 4, 5, 8, 16, 31, 64, 80, 132, 255, 1024, 32767, 65535};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const uint8_t* rest = data + 1;
    const size_t left = size - 1;
    const long liveBefore = MemLiveBlockCount();
    const int savedEncoding = InputEncoding();
    SetInputEncoding((options & 0x0F) % 6);
    const bool pushBack = (options & 0x10) != 0;

    switch (options >> 6) {
        case 0: {
            // Exactly sized, so a read past the end is seen.
            std::vector<BYTE> text(rest, rest + left);
            ReadThrough(OpenInputFromText(text.empty() ? nullptr : text.data(), static_cast<DWORD>(text.size())),
                        pushBack);
            break;
        }
        case 1: {
            std::vector<char> copy(rest, rest + left);
            FILE* file = left ? fmemopen(copy.data(), copy.size(), "rb") : nullptr;
            ReadThrough(OpenInput(file), pushBack);
            if (file) fclose(file);
            break;
        }
        case 2: {
            body_context list{};
            BuildList(&list, rest, left);
            html_input_stream* in = OpenInputFromBodyContext(&list, 0);
            Require(!list.current_record || InList(&list, list.current_record));
            ReadThrough(in, pushBack);
            Require(!list.current_record || InList(&list, list.current_record));
            // A second stream goes on after the first: nothing is left.
            html_input_stream* again = OpenInputFromBodyContext(&list, 0);
            Require(again != nullptr);
            Require(ReadChar(again) == HTML_END_OF_STREAM);
            FreeInputStream(again);
            FreeListRecords(&list);
            break;
        }
        default: {
            FILE* file = fopen(world.path.c_str(), "wb");
            Require(file != nullptr);
            if (left) Require(fwrite(rest, 1, left, file) == left);
            fclose(file);
            auto context = BuilderContext(world.session, world.item, true);
            GenerateCDRecordsFromTextFile(world.path.c_str(), kLineLengths[options & 0x0F], context.get());
            DeleteBodyContext(world.session, world.item->internal->output);
            world.item->internal->output = nullptr;
            break;
        }
    }
    SetInputEncoding(savedEncoding);
    Require(MemLiveBlockCount() == liveBefore);
    return 0;
}
