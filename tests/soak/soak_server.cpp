// soak_server: the soak's inbound check. Its name makes the gateway start
// as on a server, where it takes the open event: a share of the mails the
// soak delivered as MIME is opened with event 5 through a direct call of
// the gateway's handler (inbound rendering on). The note must connect as
// rich text, its pictures must come back as they were sent, and the copy
// in the database must stay as it was (nothing saved).
//
// Usage: soak_server DATADIR MANIFEST EVERY
//   checks every EVERY-th mail of the soak's manifest; prints one
//   "BROKEN mail ..." line per fault and exits 1 when there is any.
#include <dlfcn.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/extension_manager.h"
#include "platform/memory.h"
#include "platform/router_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One sampled manifest line. The replay name serves only to label fault lines, and the pictures
// are paths of the source files whose bytes must turn up in the opened note.
struct Entry {
    std::string replay;
    NOTEID note = 0;
    std::vector<std::string> pictures;
};

std::vector<std::string> Split(const std::string& text, char by) {
    // Empty parts between two separators are kept, but a separator at the end adds none: "a,,b,"
    // gives "a", "", "b". Empty text gives no parts.
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    // A file that cannot be read yields an empty string, so the caller sees it as a picture that
    // did not come back unless an empty one did.
    data << in.rdbuf();
    return data.str();
}

// Every value of the item, type word first, in order.
std::vector<Bytes> Values(NOTEHANDLE note, const char* name, WORD* firstType) {
    std::vector<Bytes> values;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    *firstType = 0;
    // A long body can be spread over several items of the same name, so the walk goes on from the
    // item found last until the lookup fails.
    for (STATUS s = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length); s == NOERROR;
         s = NSFItemInfoNext(note, item, name, nameLength, &item, &type, &value, &length)) {
        // firstType stays 0 when the note has no such item, which callers see as a wrong type.
        if (values.empty()) *firstType = type;
        const uint8_t* v = static_cast<const uint8_t*>(OSLockBlock(value));
        if (!v) continue;
        // Copied, because the locked memory may not be used after the unlock, and main compares
        // these bytes after the note is closed.
        values.emplace_back(v, v + length);
        OSUnlockBlock(value);
    }
    return values;
}

// Little-endian. The caller must have checked that four bytes exist at the offset. The top byte is
// widened before the shift so that it cannot run into the sign bit of an int.
uint32_t Dword(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// The pictures of composite values: each image header's segments joined.
std::vector<std::string> Pictures(const std::vector<Bytes>& values) {
    std::vector<std::string> pictures;
    // Kept across values, so a picture whose segments go on in the next item is still joined. It
    // is taken anew after each emplace_back, which may move the strings.
    std::string* current = nullptr;
    for (const Bytes& v : values) {
        if (v.size() < 2 || Word(v, 0) != TYPE_COMPOSITE) continue;
        size_t at = 2;
        while (at + 2 <= v.size()) {
            const uint8_t low = v[at], high = v[at + 1];
            size_t length;
            // The high byte of the signature tells where the record length is: 0xFF means a word
            // follows, 0 means a dword follows, and anything else is the length itself.
            if (high == 0xFF) {
                if (at + 4 > v.size()) break;
                length = Word(v, at + 2);
            } else if (high == 0) {
                if (at + 6 > v.size()) break;
                length = Dword(v, at + 2);
            } else {
                length = high;
            }
            // A length below 2 could stop the walk from advancing. Comparing with the bytes left,
            // not adding to the offset, avoids overflow. A bad record ends this value only; what
            // was gathered so far is kept.
            if (length < 2 || length > v.size() - at) break;
            if (low == 125 && high == 0) {
                pictures.emplace_back();
                current = &pictures.back();
            } else if (low == 124 && high == 0 && current && length >= 10) {
                // The data starts 10 bytes into the segment. With a data size of 5 the record must
                // be at least 15 long, otherwise its data is skipped.
                const uint16_t dataSize = Word(v, at + 6);
                if (10 + static_cast<size_t>(dataSize) <= length)
                    current->append(reinterpret_cast<const char*>(&v[at + 10]), dataSize);
            }
            // Records start on even offsets: a length of 15 moves on by 16.
            at += length + (length & 1);
        }
    }
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: soak_server DATADIR MANIFEST EVERY\n");
        return 2;
    }
    setenv("NOTES_DATA", argv[1], 1);
    // Zero, negative or non-numeric input becomes 1, which also keeps the modulus below from
    // dividing by zero.
    const int every = std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 1;
    std::vector<Entry> entries;
    {
        std::ifstream manifest(argv[2]);
        std::string line;
        for (int index = 0; std::getline(manifest, line); ++index) {
            std::vector<std::string> fields = Split(line, ' ');
            if (fields.size() < 7 || index % every != 0) continue;
            Entry e;
            e.replay = fields[0];
            // Base 0 accepts both decimal and 0x notation.
            e.note = static_cast<NOTEID>(std::strtoul(fields[1].c_str(), nullptr, 0));
            if (fields[5] != "-") e.pictures = Split(fields[5], ',');
            entries.push_back(e);
        }
    }

    OSSetEnvironmentVariable("OstrelInboundRendering", "1");
    OSSetEnvironmentVariable("OstrelDebug", nullptr);
    // Taken before the gateway starts, so the comparison at the end covers its whole life.
    const int handlesBefore = PlatformTestLiveHandleCount();
    PlatformTestClearLog();
    int broken = 0;
    auto fail = [&](const std::string& replay, const std::string& what) {
        std::printf("BROKEN mail %s: inbound: %s\n", replay.c_str(), what.c_str());
        ++broken;
    };
    const char* chosen = std::getenv("DOVRA_LIBRARY");
    const char* libraryPath = chosen && *chosen ? chosen : DOVRA_LIBRARY_PATH;
    if (PlatformTestRouterStart(libraryPath) != NOERROR) {
        std::printf("BROKEN inbound: the gateway did not start\n");
        return 1;
    }
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the handler called
    // below belongs to the running gateway and not to a fresh copy without its state.
    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_NOLOAD);
    EMHANDLER handler = library ? reinterpret_cast<EMHANDLER>(dlsym(library, "EMHandlerProc")) : nullptr;
    if (!handler) {
        std::printf("BROKEN inbound: no EMHandlerProc\n");
        PlatformTestRouterStop();
        return 1;
    }

    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(ROUTER_DELIVERED_FILE, &db) != NOERROR) {
        std::printf("BROKEN inbound: cannot open %s\n", ROUTER_DELIVERED_FILE);
        ++broken;
    }
    std::vector<std::string> missing;  // pictures that did not come back
    // Without a database the list is empty, and the shutdown, log and handle checks still run.
    for (const Entry& e : db ? entries : std::vector<Entry>()) {
        NOTEHANDLE note = NULLHANDLE;
        if (NSFNoteOpen(db, e.note, 0, &note) != NOERROR) {
            fail(e.replay, "cannot open the delivered mail");
            continue;
        }
        WORD storedType = 0;
        const std::vector<Bytes> stored = Values(note, "Body", &storedType);
        // Event 5 after the open: database, note id, open flags, the note.
        DWORD slots[4] = {static_cast<DWORD>(db), e.note, 0,
                          static_cast<DWORD>(reinterpret_cast<uintptr_t>(&note))};
        EMRECORD record{};
        record.EId = EM_NSFNOTEOPEN;
        record.NotificationType = EM_AFTER;
        record.Status = NOERROR;
        record.Ap = slots;
        handler(&record);

        WORD type = 0;
        // Read through the same handle, since the handler's work shows only in the note in memory.
        const std::vector<Bytes> opened = Values(note, "Body", &type);
        if (type != TYPE_COMPOSITE) fail(e.replay, "Body is not rich text after the open (type " + std::to_string(type) + ")");
        const std::vector<std::string> pictures = Pictures(opened);
        for (const std::string& path : e.pictures) {
            const std::string source = ReadFile(path);
            bool found = false;
            // Whole contents must match byte for byte; order and extra pictures do not matter.
            for (const std::string& p : pictures) found = found || p == source;
            if (!found) missing.push_back("BROKEN mail " + e.replay + ": inbound: picture " +
                                          path.substr(path.rfind('/') + 1) + " did not come back");
        }
        // Closed without an update, so the second open reads what the database holds.
        NSFNoteClose(note);

        // The database copy as it was: nothing saved.
        if (NSFNoteOpen(db, e.note, 0, &note) != NOERROR) {
            fail(e.replay, "cannot open the mail again");
            continue;
        }
        WORD againType = 0;
        // The call on the left fills againType before the right side reads it.
        if (Values(note, "Body", &againType) != stored || againType != storedType)
            fail(e.replay, "the stored Body changed");
        NSFNoteClose(note);
    }
    if (db) NSFDbClose(db);
    for (const std::string& line : missing) std::printf("%s\n", line.c_str());
    broken += static_cast<int>(missing.size());
    // Stopped before the log scan and the handle count, so that both include what the shutdown
    // does.
    PlatformTestRouterStop();
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) {
        const std::string line = PlatformTestLogLine(i);
        if (line.find("TarvoZNDeallocate all: Freeing") != std::string::npos) {
            std::printf("BROKEN inbound: allocator leak line: %s\n", line.c_str());
            ++broken;
        }
    }
    const int leaked = PlatformTestLiveHandleCount() - handlesBefore;
    // A difference in either direction counts as a fault.
    if (leaked) {
        std::printf("BROKEN inbound: %d handles live after CleanUp\n", leaked);
        ++broken;
    }
    std::fprintf(stderr, "soak_server: %zu mails opened inbound, %d faults\n", entries.size(), broken);
    return broken ? 1 : 0;
}
