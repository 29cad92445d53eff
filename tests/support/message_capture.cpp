/*
 * Collects the texts sent to the platform's message handler in one process-wide list, and copies
 * the server log out line by line. Start empties both and swaps the handler in; Stop restores the
 * earlier one.
 */
#include "tests/support/message_capture.h"

#include "platform/messages.h"
#include "platform/testing.h"

namespace {

STATUS CaptureMessage(const char* text, WORD) {
    CapturedMessages().emplace_back(text ? text : "");
    return NOERROR;
}

}  // namespace

std::vector<std::string>& CapturedMessages() {
    static std::vector<std::string> messages;
    return messages;
}

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) lines.emplace_back(PlatformTestLogLine(i));
    return lines;
}

void MessageCapture::Start() {
    CapturedMessages().clear();
    PlatformTestClearLog();
    void* previous = OSSetSignalHandler(OS_SIGNAL_MESSAGE, reinterpret_cast<void*>(&CaptureMessage));
    // On a second Start without a Stop, the handler displaced is CaptureMessage itself; saving it
    // would lose the original.
    if (!started_) previous_ = previous;
    started_ = true;
}

void MessageCapture::Stop() {
    if (!started_) return;
    OSSetSignalHandler(OS_SIGNAL_MESSAGE, previous_);
    started_ = false;
    previous_ = nullptr;
}
