// What the library shows a user during a test: the texts sent to the
// platform's message handler and the lines of the server log.
#ifndef TESTS_SUPPORT_MESSAGE_CAPTURE_H
#define TESTS_SUPPORT_MESSAGE_CAPTURE_H

#include <string>
#include <vector>

// Texts the message handler received since the last Start (or clear).
std::vector<std::string>& CapturedMessages();
// Lines of the server log since it was last cleared.
std::vector<std::string> LogLines();

// Installs the capturing message handler and clears both lists; Stop (or
// the destructor) puts the previous handler back. One capture at a time.
class MessageCapture {
public:
    MessageCapture() = default;
    ~MessageCapture() { Stop(); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    void Start();
    void Stop();

private:
    bool started_ = false;
    void* previous_ = nullptr;
};

#endif
