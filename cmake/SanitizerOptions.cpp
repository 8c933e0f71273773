// The sanitizers' default options, compiled into the test programs of a sanitizer build
// (DRAVOLIN_SANITIZE), so that ctest, a test program run by hand and a debugger all see the
// same: errors stop the program, and LeakSanitizer reads the project's suppression file
// (DVL_LSAN_SUPPRESSIONS). ASAN_OPTIONS, LSAN_OPTIONS and the others still override them.
#define DVL_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char*

DVL_SANITIZER_HOOK __asan_default_options() { return "detect_stack_use_after_return=1:strict_string_checks=1"; }
DVL_SANITIZER_HOOK __lsan_default_options() { return "suppressions=" DVL_LSAN_SUPPRESSIONS; }
DVL_SANITIZER_HOOK __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
DVL_SANITIZER_HOOK __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
