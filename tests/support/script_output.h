// Fixture files that a script writes: the stored file must be exactly what
// the script writes now, so that nobody edits one by hand.
#ifndef TESTS_SUPPORT_SCRIPT_OUTPUT_H
#define TESTS_SUPPORT_SCRIPT_OUTPUT_H

// Runs the Python script (a path below the source folder) and expects its
// output to equal the stored file (also below the source folder); skips the
// test when python3 is missing.
void ExpectStoredFileIsScriptOutput(const char* script, const char* stored);

#endif
