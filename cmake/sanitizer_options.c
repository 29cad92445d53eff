/* Linked into every program of the sanitized build: LeakSanitizer cannot run
   under qemu user emulation, and must stay off even where ASAN_OPTIONS is
   not set (test discovery, tools run by hand). A smaller quarantine keeps
   ASan within the 32-bit address space that qemu gives a program. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "detect_leaks=0:abort_on_error=1:quarantine_size_mb=16"; }
const char* __ubsan_default_options(void);
const char* __ubsan_default_options(void) { return "print_stacktrace=1:halt_on_error=1"; }
