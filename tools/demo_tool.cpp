// Makes a session, shows what it established for the process, and deletes
// it again together with an item and a chunk left on it.
#include <cstdio>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"

int main() {
    LSXLsiSession* session = new LSXLsiSession();
    std::printf("%s\n", version_string_brief);
    std::printf("%s\n", version_string_long);
    std::printf("Product name: %s\n", session->product_name);
    std::printf("Temporary directory: %s (%d characters)\n", temp_directory, temp_directory_len);

    TarvoRTItem* item = new TarvoRTItem(session);
    new TarvoRTChunk(session, item);
    delete session;  // takes the item and its chunk with it
    std::printf("Session deleted.\n");
    return 0;
}
