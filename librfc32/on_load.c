#include "librfc32/on_load.h"

#include <stdlib.h>

int standin_connect_timeout(void) {
    const char *wait = getenv("RFC_STANDIN_CONNECT_TIMEOUT");
    return wait && atoi(wait) > 0 ? atoi(wait) : 60;
}

#ifdef _WIN32
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) standin_read_environment();
    return TRUE;
}
#else
__attribute__((constructor)) static void on_load(void) {
    standin_read_environment();
}
#endif
