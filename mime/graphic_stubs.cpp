/*
 * Stub bodies with C linkage that return NOERROR at once and leave their parameters unnamed
 * because none is read; the status alone does not tell a caller that nothing was converted.
 */
#include "mime/graphic_stubs.h"

extern "C" {

STATUS GenerateCDRecordsFromGraphicFile(const char*, WORD, record_sink_state*, WORD, WORD, const char*) {
    return NOERROR;
}
STATUS GenerateCDRecordsFromWinHttpImage(const char*, WORD, record_sink_state*) { return NOERROR; }
STATUS WriteGIFToFile(const char*, record_storage*) { return NOERROR; }
STATUS WriteGIFToCDRecords(record_sink_state*, record_storage*) { return NOERROR; }
STATUS GenerateGIFFileFromBitmapRecords(const char*, record_storage*) { return NOERROR; }
STATUS GenerateGIFRecordsFromBitmapRecords(chunk_process_state*, record_storage*) { return NOERROR; }

}  // extern "C"
