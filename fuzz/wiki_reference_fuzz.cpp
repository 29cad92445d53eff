// Wiki references and regular-expression replacements from outside text.
// Input: one option byte, then the rest. Bit 0 clear: the rest is a wiki
// reference, written as one text record between the default delimiters
// and run through the engine's wiki case (no page view: a page reference
// stays text); bit 1 asks for the tag "Team". Bit 0 set: the rest is a
// subject length byte, a count byte, count pairs of 32-bit offsets, the
// subject and then the pattern, given to the replacement builder.
#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/regex_link.h"
#include "engine/wiki_matching.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

// The longest reference written: a text record stays well within its word.
constexpr size_t kReferenceMost = 60000;

void Wiki(FuzzNote& w, const uint8_t* data, size_t size, bool tag) {
    if (size > kReferenceMost) size = kReferenceMost;
    std::string text = "((" + std::string(reinterpret_cast<const char*>(data), size) + "))";
    std::vector<uint8_t> record(8 + text.size() + (text.size() & 1), 0);
    const uint16_t signature = 0xFF85;
    const uint16_t length = static_cast<uint16_t>(8 + text.size());
    const uint32_t font = 0x0A000001;
    std::memcpy(&record[0], &signature, 2);
    std::memcpy(&record[2], &length, 2);
    std::memcpy(&record[4], &font, 4);
    std::memcpy(&record[8], text.data(), text.size());
    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, record.data(), static_cast<DWORD>(record.size()));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return;
    TarvoRTChunk* chunk = w.item->DefineChunk("Everything");
    if (!chunk) return;
    char view[] = "NoSuchView";
    char team[] = "Team";
    w.item->CacheRecords = 1;
    chunk->AlterRichText(ACTION_WIKI_MATCHING_RUN, ACTION_WIKI_MATCHING_RUN, 0, 0, 0, view, tag ? team : nullptr,
                         nullptr, nullptr);
    w.item->CacheRecords = 0;
    delete chunk;
}

void Regex(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t subjectLength = data[0];
    const size_t count = data[1] % 40;
    size_t at = 2;
    std::vector<regex_span> spans(count);
    for (size_t i = 0; i < count; ++i) {
        if (at + 8 > size) return;
        std::memcpy(&spans[i].start, data + at, 4);
        std::memcpy(&spans[i].end, data + at + 4, 4);
        at += 8;
    }
    if (at + subjectLength > size) return;
    const std::string subject(reinterpret_cast<const char*>(data + at), subjectLength);
    at += subjectLength;
    const std::string pattern(reinterpret_cast<const char*>(data + at), size - at);
    char out[128];
    GenerateBufferFromRegexPattern(out, sizeof out, subject.data(), static_cast<WORD>(subject.size()),
                                   spans.empty() ? nullptr : spans.data(), static_cast<WORD>(count), pattern.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    if (options & 1) {
        Regex(data + 1, size - 1);
        return 0;
    }
    Wiki(TheFuzzNote(), data + 1, size - 1, (options & 2) != 0);
    return 0;
}
