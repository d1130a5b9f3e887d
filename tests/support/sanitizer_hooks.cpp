// Linked into the sanitizer build of the program only.
#include <sys/auxv.h>

// The leak checker stops every thread by attaching to the process, which a
// process started as a set-user-ID or set-group-ID program forbids (it is not
// dumpable), and the checker's options are ignored there. It then ends the run
// with a fatal error of its own, so it stays off in such a process.
extern "C" int __lsan_is_turned_off() { return getauxval(AT_SECURE) != 0 ? 1 : 0; }
