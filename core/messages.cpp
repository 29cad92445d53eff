/*
 * Hands texts to the platform's message handler and the server log, first building the one that
 * carries an item name.
 */
#include "core/messages.h"

#include <cstdio>

#include "platform/messages.h"

void SendToMessageHandler(const char* text) {
    OSSIGMSGPROC handler = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE));
    if (handler && text) handler(text, MSG_TYPE_NOTICE);
}

void LogOutOfMemory(int line, const char* file) {
    AddInLogMessageText("Out of memory at %d in %s", 0, line, file ? file : "");
}

void ReportItemNotRestored(const char* itemName) {
    // Item names have at most 256 characters.
    char text[320];
    std::snprintf(text, sizeof text, "DOVRA: Item %s could not be restored", itemName ? itemName : "");
    SendToMessageHandler(text);
    // The text goes in as an argument, so a percent sign in the item name is not read as a format.
    AddInLogMessageText("%s", 0, text);
}
