#include "core/messages.h"

#include "platform/messages.h"

void SendToMessageHandler(const char* text) {
    OSSIGMSGPROC handler = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE));
    if (handler && text) handler(text, MSG_TYPE_NOTICE);
}

void LogOutOfMemory(int line, const char* file) {
    AddInLogMessageText("Out of memory at %d in %s", 0, line, file ? file : "");
}
