/*
 * Text, identifier and temporary-file helpers that accept null pointers for most arguments. The
 * identifier functions build on each other: a UNID is two time-date texts put together. A file
 * handle starts at -1, is filled by ZNFileCreate and goes back to -1 in ZNFileClose, so closing
 * twice does nothing.
 */
#include "gateway/utilities.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/status.h"
#include "gateway/gateway_globals.h"
#include "gateway/startup.h"
#include "platform/messages.h"
#include "platform/timedate.h"

char* strdncpy(char* target, const char* source, int size) {
    if (!target || size <= 0) return target;
    // strnlen reads no further than can be copied, so a longer source needs no NUL within reach.
    // "Router" with size 4 gives "Rou"; a size of 0 or less leaves target untouched.
    size_t n = source ? strnlen(source, static_cast<size_t>(size) - 1) : 0;
    memcpy(target, source ? source : "", n);
    target[n] = '\0';
    return target;
}

void to_upper_case(char* text) {
    if (!text) return;
    // Only ASCII letters change, whatever the locale; bytes of other characters stay.
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void get_timedate_text(DWORD word0, DWORD word1, char* target) {
    if (!target) return;
    // Target needs 17 bytes. Words 0x1A and 0x85257000 give "852570000000001A".
    snprintf(target, 17, "%.8lX%.8lX", static_cast<unsigned long>(word1), static_cast<unsigned long>(word0));
}

void get_timedate_text_full(DWORD word0, DWORD word1, char* target) {
    if (!target) return;
    snprintf(target, ZN_TIMEDATE_TEXT_SIZE, "%08lX:%08lX", static_cast<unsigned long>(word1),
             static_cast<unsigned long>(word0));
}

void get_unid_text(const DWORD words[4], char* target, int form, int null_flag) {
    if (!target) return;
    target[0] = '\0';
    if (!words) return;
    // Without the flag, a zero UNID is written out as zeros.
    if (null_flag && !words[0] && !words[1] && !words[2] && !words[3]) return;
    if (form == 1) {
        char file[ZN_TIMEDATE_TEXT_SIZE], note[ZN_TIMEDATE_TEXT_SIZE];
        get_timedate_text_full(words[0], words[1], file);
        get_timedate_text_full(words[2], words[3], note);
        snprintf(target, ZN_UNID_TEXT_SIZE, "OF%s-ON%s", file, note);
    } else {
        get_timedate_text(words[0], words[1], target);
        // Starts on the first text's NUL and overwrites it, so this order is needed; 33 bytes are
        // used in all.
        get_timedate_text(words[2], words[3], target + 16);
    }
}

void ZNInitFileHandle(int* handle) {
    if (handle) *handle = -1;
}

STATUS ZNFileCreate(int* handle, const char* path) {
    if (!handle) return STATUS_FILE_NOT_CREATED;
    *handle = path ? open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (*handle >= 0) return NOERROR;
    // Saved at once, because the calls below may change errno.
    int error = path ? errno : EINVAL;
    char process[1024];
    ZNGetProcessName(process, sizeof process);
    AddInLogMessageText("%s: Cannot open temporary file '%s'", 0, gProgramName, path ? path : "");
    AddInLogMessageText("%s: fopen-error no: %d str: %s process: %s", 0, gProgramName, error, strerror(error),
                        ZNFindNameWithoutPath(process));
    return STATUS_FILE_NOT_CREATED;
}

STATUS ZNFileWrite(int handle, const char* text) {
    if (handle < 0) return STATUS_FILE_ERROR;
    if (!text) return NOERROR;
    size_t left = strlen(text);
    // write may take only part of the text, so the rest is sent again. A result of 0 counts as
    // failure, or the loop might never end.
    while (left > 0) {
        ssize_t written = write(handle, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return STATUS_FILE_ERROR;
        text += written;
        left -= static_cast<size_t>(written);
    }
    return NOERROR;
}

STATUS ZNFileClose(int* handle) {
    if (!handle || *handle == -1) return NOERROR;
    // The handle is cleared whatever close returns, since the number may soon belong to another
    // file.
    int result = close(*handle);
    *handle = -1;
    if (result != 0) return STATUS_FILE_ERROR;
    return NOERROR;
}

STATUS ZNFileDelete(const char* path) {
    if (!path || unlink(path) != 0) return STATUS_FILE_ERROR;
    return NOERROR;
}

int get_hashed_string(DWORD number, char* target) {
    if (!target) return 0;
    int length = 0;
    // 28 gives 'c' (28 % 26 = 2), then 'b' (28 / 26 = 1): "cb".
    for (; number; number /= 26) target[length++] = static_cast<char>('a' + number % 26);
    target[length] = '\0';
    return length;
}

int create_unique_temp_string(const char* prefix, const char* middle, int number, const char* suffix, char* target) {
    if (!target) return 0;
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    snprintf(target, ZN_TEMP_STRING_SIZE, "%s%s%d_%08lx", prefix ? prefix : "", middle ? middle : "", number,
             static_cast<unsigned long>(now.Innards[0]));
    // Measured again because snprintf returns the length it wanted, not the length that fitted.
    int length = static_cast<int>(strlen(target));
    // Each random part is at most 7 letters (26^7 > 2^32).
    for (int i = 0; i < 3 && length + 10 < ZN_TEMP_STRING_SIZE; i++)
        length += get_hashed_string(static_cast<DWORD>(rand()), target + length);
    if (suffix) {
        size_t extra = strlen(suffix);
        // The suffix goes in whole or not at all: 5 characters fit after 250, but not after 251,
        // where the NUL would have no room.
        if (static_cast<size_t>(length) + extra < static_cast<size_t>(ZN_TEMP_STRING_SIZE)) {
            memcpy(target + length, suffix, extra + 1);
            length += static_cast<int>(extra);
        }
    }
    return length;
}
