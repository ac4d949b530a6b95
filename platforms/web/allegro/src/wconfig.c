/* The library in a web page: its configuration, which is always empty.
 *
 * On a desktop, the library reads allegro.cfg and the language files
 * beside the program, and a program may load and write configuration
 * files of its own. A page has no files, so its configuration is empty:
 * each reader gives the default that it is handed, and the texts are the
 * library's own, untranslated. This takes the place of the library's
 * configuration code (config.c, which the web build compiles to nothing),
 * which holds 12 KB of the page's WebAssembly with the file code that
 * reads a configuration. What would change the configuration, or read it
 * from a file or from memory, is left out: a program that calls it stops
 * and says so (wleftout.c). */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

/* What the library asks as it starts and reads its texts: nothing to do. */
void _reload_config(void)
{
}

void reload_config_texts(AL_CONST char *new_language)
{
   (void)new_language;
}

AL_CONST char *get_config_string(AL_CONST char *section, AL_CONST char *name, AL_CONST char *def)
{
   (void)section; (void)name;
   return def;
}

int get_config_int(AL_CONST char *section, AL_CONST char *name, int def)
{
   (void)section; (void)name;
   return def;
}

int get_config_hex(AL_CONST char *section, AL_CONST char *name, int def)
{
   (void)section; (void)name;
   return def;
}

float get_config_float(AL_CONST char *section, AL_CONST char *name, float def)
{
   (void)section; (void)name;
   return def;
}

int get_config_id(AL_CONST char *section, AL_CONST char *name, int def)
{
   (void)section; (void)name;
   return def;
}

char **get_config_argv(AL_CONST char *section, AL_CONST char *name, int *argc)
{
   (void)section; (void)name;
   *argc = 0;
   return NULL;
}

int config_is_hooked(AL_CONST char *section)
{
   (void)section;
   return FALSE;
}

/* A text in the current text format: the text itself, in UTF-8 (the
 * library's default) or ASCII, whose texts are the same bytes. */
AL_CONST char *get_config_text(AL_CONST char *msg)
{
   if (need_uconvert(msg, U_ASCII, U_CURRENT))
      _web_left_out("get_config_text() in a text format other than UTF-8 or ASCII");
   return msg;
}

#define CONFIG_LEFT_OUT(type, name, args) \
   type name args { _web_left_out(#name "()"); }

CONFIG_LEFT_OUT(void, set_config_file, (AL_CONST char *filename))
CONFIG_LEFT_OUT(void, set_config_data, (AL_CONST char *data, int length))
CONFIG_LEFT_OUT(void, override_config_file, (AL_CONST char *filename))
CONFIG_LEFT_OUT(void, override_config_data, (AL_CONST char *data, int length))
CONFIG_LEFT_OUT(void, flush_config_file, (void))
CONFIG_LEFT_OUT(void, push_config_state, (void))
CONFIG_LEFT_OUT(void, pop_config_state, (void))
CONFIG_LEFT_OUT(void, hook_config_section, (AL_CONST char *section,
                                            int (*intgetter)(AL_CONST char *, int),
                                            AL_CONST char *(*stringgetter)(AL_CONST char *, AL_CONST char *),
                                            void (*stringsetter)(AL_CONST char *, AL_CONST char *)))
CONFIG_LEFT_OUT(void, set_config_string, (AL_CONST char *section, AL_CONST char *name, AL_CONST char *val))
CONFIG_LEFT_OUT(void, set_config_int, (AL_CONST char *section, AL_CONST char *name, int val))
CONFIG_LEFT_OUT(void, set_config_hex, (AL_CONST char *section, AL_CONST char *name, int val))
CONFIG_LEFT_OUT(void, set_config_float, (AL_CONST char *section, AL_CONST char *name, float val))
CONFIG_LEFT_OUT(void, set_config_id, (AL_CONST char *section, AL_CONST char *name, int val))
CONFIG_LEFT_OUT(int, list_config_entries, (AL_CONST char *section, AL_CONST char ***names))
CONFIG_LEFT_OUT(int, list_config_sections, (AL_CONST char ***names))
CONFIG_LEFT_OUT(void, free_config_entries, (AL_CONST char ***names))
