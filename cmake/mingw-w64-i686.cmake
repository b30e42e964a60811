# 32-bit Windows (i686), the program's original target. Built and linked
# only: this machine runs no 32-bit programs.
set(TESSARC_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
