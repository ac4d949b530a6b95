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

/* The program's main() is renamed, and the library's own main() (wmain.c)
 * calls it through the function that END_OF_MAIN() defines, then ends the
 * page's runtime with exit() and main()'s result. In a page, main() returns
 * to the browser at its first pause and, once it really returns, its
 * result would be lost: the runtime would end with status 0. main() may
 * take no arguments or (argc, argv), in C++; in C, (argc, argv). */
#ifndef ALLEGRO_NO_MAGIC_MAIN
   #define ALLEGRO_MAGIC_MAIN
   #define main _mangled_main
   #undef END_OF_MAIN
   #ifdef __cplusplus
      #define END_OF_MAIN()                                                        \
         static __attribute__((unused)) int _al_web_call(int (*f)(void), int, char **) { return f(); }    \
         static __attribute__((unused)) int _al_web_call(int (*f)(int, char **), int c, char **v)         \
         { return f(c, v); }                                                       \
         extern "C" int _al_web_main(int c, char **v)                              \
         { return _al_web_call(_mangled_main, c, v); }
   #else
      #define END_OF_MAIN()                                                        \
         int _al_web_main(int c, char **v) { return _mangled_main(c, v); }
   #endif
#endif

/* Arrange for other headers to be included later on. */
#define ALLEGRO_EXTRA_HEADER     "allegro/platform/alweb.h"

#endif
