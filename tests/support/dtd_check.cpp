/*
 * Runs command-line markup checkers over a document and returns what they print. Each checker
 * function hands its command to Check, which writes the text to a temporary file, runs the command
 * on it and collects the output, so an empty string means success. WithoutAllowed then drops
 * expected messages, relying on the temporary file's name to see where each message starts.
 */
#include "tests/support/dtd_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dtdcheck {

const char kSgmlCatalog[] = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";
const char kInstallHint[] = " missing: run scripts/install-deps (it installs libxml2-utils, w3c-sgml-lib and opensp)";

namespace {

const char kTemplate[] = "/tmp/dovra-validate-XXXXXX";
// Must stay a part of kTemplate that mkstemp leaves unchanged, since WithoutAllowed looks for it
// in the messages.
const char kNameMark[] = "dovra-validate-";

// Messages of a checker run over the text; the command's own output is all
// that counts, its exit status as well.
std::string Check(const std::string& command, const std::string& text) {
    char name[sizeof kTemplate];
    // mkstemp writes the final name over the X's, so it needs a writable copy, NUL included.
    std::copy(kTemplate, kTemplate + sizeof kTemplate, name);
    const int fd = mkstemp(name);
    if (fd < 0) return "cannot make a temporary file";
    const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        unlink(name);
        return "cannot write the temporary file";
    }
    std::string messages;
    // Standard error is merged in because the checkers report there.
    FILE* pipe = popen((command + " " + name + " 2>&1").c_str(), "r");
    if (!pipe) {
        unlink(name);
        return "cannot run " + command;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) messages += line;
    const int status = pclose(pipe);
    // Removed only after pclose has waited for the checker, which reads the file by name.
    unlink(name);
    // A silent failure gets a text of its own, or callers would take the empty string for a valid
    // document.
    if (status != 0 && messages.empty()) messages = command + " failed";
    return messages;
}

}  // namespace

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveCheckers() { return Have("xmllint") && Have("onsgmls") && access(kSgmlCatalog, F_OK) == 0; }

std::string Xmllint(const std::string& document) { return Check("xmllint --noout --nonet --valid", document); }

std::string Onsgmls(const std::string& document) {
    // The assignments before the command set the environment for this one run; -s suppresses the
    // normal output, leaving the error messages.
    return Check(std::string("SP_CHARSET_FIXED=YES SP_ENCODING=UTF-8 onsgmls -s -c ") + kSgmlCatalog, document);
}

std::string XmllintWellFormed(const std::string& document) {
    return Check("xmllint --noout --nonet --loaddtd", document);
}

std::string WithLineFeeds(std::string rendering) {
    for (char& c : rendering)
        if (c == '\0') c = '\n';
    return rendering;
}

std::string WithoutAllowed(const std::string& messages, const std::vector<std::string>& allowed) {
    std::vector<std::string> blocks;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        end = end == std::string::npos ? messages.size() : end + 1;
        const std::string line = messages.substr(start, end - start);
        // A line naming the checked file opens a block and other lines join the block before; the
        // first line opens one even without the name.
        if (blocks.empty() || line.find(kNameMark) != std::string::npos)
            blocks.push_back(line);
        else
            blocks.back() += line;
        start = end;
    }
    std::string kept;
    for (const std::string& block : blocks) {
        // Only the first line is matched, so a fragment found just in the context lines does not
        // excuse a message.
        const std::string head = block.substr(0, block.find('\n'));
        bool allow = false;
        for (const std::string& fragment : allowed)
            if (head.find(fragment) != std::string::npos) allow = true;
        if (!allow) kept += block;
    }
    return kept;
}

}  // namespace dtdcheck
