/* The platform of this build of the library: a web page, compiled with
 * emscripten. The library's own build writes this file from alplatf.h.cmake
 * for the platforms that it knows; the web build provides it. */
#define ALLEGRO_WEB

/* These are always defined now. */
#define ALLEGRO_NO_ASM
#define ALLEGRO_USE_C
