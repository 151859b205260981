# 64-bit Windows console build (mingw-w64), run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Wine's 64-bit loader itself: Debian's `wine` front end starts the 32-bit
# loader first, which a machine that runs no 32-bit programs cannot start.
find_program(WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
