#ifndef RAMGAUGE_ON_LOAD_H
#define RAMGAUGE_ON_LOAD_H
/* What both stand-in libraries do when the system loads them: they read the
 * environment once then, as SAP's libraries do (a library on a C runtime of
 * its own sees only the copy it took when loaded). */

#if defined(__GNUC__) && !defined(_WIN32)
#define STANDIN_INTERNAL __attribute__((visibility("hidden")))
#else
#define STANDIN_INTERNAL
#endif

/* Each stand-in's own reading of the environment; on_load.c calls it from
 * DllMain or an ELF constructor. Hidden, so that one stand-in's call never
 * reaches the other's when a process loads both. */
STANDIN_INTERNAL void standin_read_environment(void);

/* The wait for a partner when the destination names none: the test-only
 * variable RFC_STANDIN_CONNECT_TIMEOUT (seconds, above 0), else 60 s. */
STANDIN_INTERNAL int standin_connect_timeout(void);

#endif
