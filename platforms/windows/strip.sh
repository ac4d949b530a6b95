#!/bin/sh
# The strip that cpack runs on the program it packs. binutils' strip writes
# a new link time into a PE header, the time of SOURCE_DATE_EPOCH or else
# the clock's: the packed program would carry the commit's time, or a
# different time at each build, where the linker wrote none. With
# SOURCE_DATE_EPOCH at 0 it writes 0, the linker's "no time".
SOURCE_DATE_EPOCH=0 exec x86_64-w64-mingw32-strip "$@"
