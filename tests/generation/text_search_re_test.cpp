// The text search and replace against Python's re and str.replace on random
// ASCII texts (tests/generation/text_search_re.py writes the cases and their
// answers).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "generation/process_state.h"
#include "generation/text_replace.h"
#include "generation/text_search.h"

namespace {

// Returns the script's non-empty output lines, or none if python3 is absent, the pipe can't be
// opened or the script fails.
std::vector<std::string> RunScript() {
    std::vector<std::string> lines;
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return lines;
    FILE* pipe = popen("python3 " DOVRA_SOURCE_DIR "/tests/generation/text_search_re.py", "r");
    if (pipe == nullptr) return lines;
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // The exit status is known only after the output is read; a script that stopped midway gives
    // no lines at all rather than a shortened set.
    if (pclose(pipe) != 0) return lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// "-" stands for the empty text.
std::string FromHex(const std::string& hex) {
    // Two digits make one byte, so "6162" gives "ab". The "-" is needed because an empty field
    // would vanish when the line is split at spaces.
    std::string text;
    if (hex == "-") return text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

// The script runs once, at the first call, and both tests share its lines; an empty outcome is
// kept too.
const std::vector<std::string>& Cases() {
    static const std::vector<std::string> lines = RunScript();
    return lines;
}

TEST(TextSearchAgainstRe, FindsWhatTheExpressionFinds) {
    ASSERT_FALSE(Cases().empty()) << "python3 is needed: scripts/install-deps";
    int searches = 0, failures = 0;
    for (const std::string& line : Cases()) {
        std::istringstream in(line);
        std::string kind, text, pattern;
        int w, c, a, b;
        long position, length;
        in >> kind;
        // The lines of both kinds are mixed, and the fields after the kind differ, so the kind is
        // read first.
        if (kind != "search") continue;
        in >> w >> c >> a >> b >> text >> pattern >> position >> length;
        text = FromHex(text);
        pattern = FromHex(pattern);
        ++searches;
        WORD matched = 0;
        LONG got = SearchBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<WORD>(text.size()),
                                reinterpret_cast<const BYTE*>(pattern.data()), static_cast<WORD>(pattern.size()), w,
                                c, a, b, 0, &matched, nullptr);
        // The length counts only for a match; for a miss, equal negative positions are enough.
        bool same = got == position && (got < 0 || matched == length);
        // Every mismatch is counted, but only the first 20 are printed.
        if (!same && ++failures <= 20)
            ADD_FAILURE() << "text \"" << text << "\" pattern \"" << pattern << "\" wildcards " << w << " case " << c
                          << " accents " << a << " words " << b << ": expected " << position << "/" << length
                          << ", got " << got << "/" << matched;
    }
    // Without this the test would pass on output that held only replace lines.
    EXPECT_GT(searches, 0);
    EXPECT_EQ(failures, 0);
}

TEST(TextReplaceAgainstStrReplace, ReplacesWhatStrReplaceReplaces) {
    ASSERT_FALSE(Cases().empty()) << "python3 is needed: scripts/install-deps";
    LSXLsiSession session;
    std::unique_ptr<chunk_process_state> state(new chunk_process_state());
    state->session = &session;
    state->action = 2392;
    // str.replace compares exactly, so case and accents must both count here.
    state->case_sensitive = 1;
    state->accent_sensitive = 1;
    int replaces = 0, failures = 0;
    for (const std::string& line : Cases()) {
        std::istringstream in(line);
        std::string kind, text, old, replacement, expected;
        in >> kind;
        if (kind != "replace") continue;
        in >> text >> old >> replacement >> expected;
        text = FromHex(text);
        old = FromHex(old);
        replacement = FromHex(replacement);
        expected = FromHex(expected);
        ++replaces;
        // The state holds bare pointers into this round's strings, which outlive the call below.
        state->text2 = old.c_str();
        state->text1 = replacement.c_str();
        WORD length = ReplaceTextInBuffer(&text[0], static_cast<WORD>(text.size()), state.get());
        // A refusal also returns 0, so it gets a text of its own; otherwise it would pass wherever
        // the expected result is empty.
        std::string got = state->replace_status == 0 ? std::string(state->replace_result, length) : "(refused)";
        if (got != expected && ++failures <= 20)
            ADD_FAILURE() << "\"" << text << "\" with \"" << old << "\" replaced by \"" << replacement
                          << "\": expected \"" << expected << "\", got \"" << got << "\"";
    }
    // One state serves all the rounds, so its areas are released once, after the last.
    ReleaseReplaceAreas(state.get());
    EXPECT_GT(replaces, 0);
    EXPECT_EQ(failures, 0);
}

}  // namespace
