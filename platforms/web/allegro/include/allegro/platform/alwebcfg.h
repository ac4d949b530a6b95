/* Configuration of the library in a web page (emscripten). */
#ifndef ALWEBCFG_H
#define ALWEBCFG_H

#ifndef SCAN_DEPEND
   #include <fcntl.h>
   #include <unistd.h>
#endif

/* What emscripten's C library has. */
#define ALLEGRO_HAVE_DIRENT_H   1
#define ALLEGRO_HAVE_INTTYPES_H 1
#define ALLEGRO_HAVE_STDINT_H   1
#define ALLEGRO_HAVE_SYS_TIME_H 1
#define ALLEGRO_HAVE_TIME_H     1
#define ALLEGRO_HAVE_SYS_STAT_H 1
#define ALLEGRO_HAVE_MEMCMP     1
#define ALLEGRO_NO_STRICMP
#define ALLEGRO_NO_STRLWR
#define ALLEGRO_NO_STRUPR

/* Describe this platform. One thread: the page's. */
#define ALLEGRO_PLATFORM_STR  "Web"
#define ALLEGRO_LITTLE_ENDIAN

/* A page shows 8-bit pictures through its palette: the library's 15-, 16-,
 * 24- and 32-bit drawing would be code that no page runs, and it is most of
 * the library's size. */
#undef ALLEGRO_COLOR16
#undef ALLEGRO_COLOR24
#undef ALLEGRO_COLOR32

/* The loaders of bitmaps, fonts, samples and datafiles register themselves
 * from constructors, which emscripten's linker keeps only in the files that
 * a program uses; without them the library's start-up registers them all by
 * hand, and links them all in. */
#define ALLEGRO_USE_CONSTRUCTOR

/* main() is the program's own entry, as on Unix: END_OF_MAIN() stays
 * empty. */

/* Arrange for other headers to be included later on. */
#define ALLEGRO_EXTRA_HEADER     "allegro/platform/alweb.h"

#endif
