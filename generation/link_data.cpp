/*
 * Builds a link-data record in the caller's buffer: a zeroed fixed head is filled and copied in,
 * then the texts and the optional replica id follow in order. The results of the single appends
 * are not looked at; the status of RecordBufferFinish is the outcome.
 */
#include "generation/link_data.h"

#include <string.h>

#include "core/cd_records.h"
#include "core/status.h"

STATUS BuildLinkDataRecord(const link_data_parts* parts, record_buffer* buffer) {
    if (parts == nullptr || buffer == nullptr) return STATUS_BAD_ARGUMENT;
    STATUS status = RecordBufferStart(buffer, parts->signature, RECORD_HEADER_WORD, LINK_DATA_HEAD_LENGTH);
    if (status != 0) return status;
    // A length has to fit its 16-bit head field: 65,536 would be cast to 0 there. The status is
    // stored in the buffer as well as returned.
    if (parts->server_length > 0xFFFF || parts->path_length > 0xFFFF || parts->name_length > 0xFFFF ||
        (parts->server == nullptr && parts->server_length != 0) || (parts->path == nullptr && parts->path_length != 0) ||
        (parts->name == nullptr && parts->name_length != 0)) {
        buffer->status = STATUS_BAD_ARGUMENT;
        return buffer->status;
    }
    CDLINKDATA head = {};
    head.Header.Signature = parts->signature;
    head.Flags = parts->flags;
    head.Kind = parts->kind;
    head.Class = parts->link_class;
    // DataLength counts the name, although the name stands last in the record.
    head.DataLength = static_cast<uint16_t>(parts->name_length);
    head.Run1Length = static_cast<uint16_t>(parts->server_length);
    head.Run2Length = static_cast<uint16_t>(parts->path_length);
    memcpy(buffer->data, &head, sizeof head);

    RecordBufferAppend(buffer, parts->server, static_cast<DWORD>(parts->server_length));
    RecordBufferAppend(buffer, parts->path, static_cast<DWORD>(parts->path_length));
    if (parts->replica_slot) {
        DWORD replica[2] = {0, 0};
        if (parts->replica_id != nullptr) memcpy(replica, parts->replica_id, sizeof replica);
        RecordBufferAppend(buffer, replica, sizeof replica);
    }
    RecordBufferAppend(buffer, parts->name, static_cast<DWORD>(parts->name_length));
    return RecordBufferFinish(buffer);
}
