/* The library in a web page: the system driver and the lists of drivers.
 *
 * The page has one thread, which the program's main() shares with the
 * browser: the program runs until it pauses in rest(), where the timer
 * driver hands the browser its turn (emscripten's ASYNCIFY unwinds main()'s
 * stack and winds it back afterwards). The page's events (keys, the
 * timer's ticks) reach the library only in those pauses. */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

#include <stdio.h>

#include <emscripten.h>

#ifndef ALLEGRO_WEB
   #error something is wrong with the makefile
#endif

static int web_sys_init(void);
static void web_sys_exit(void);
static void web_message(AL_CONST char *msg);
static int web_desktop_color_depth(void);
static int web_get_desktop_resolution(int *width, int *height);

SYSTEM_DRIVER system_web =
{
   SYSTEM_WEB,
   empty_string,
   empty_string,
   "Web page",
   web_sys_init,
   web_sys_exit,
   NULL,  /* get_executable_name */
   NULL,  /* find_resource */
   NULL,  /* set_window_title */
   NULL,  /* set_close_button_callback */
   web_message,
   NULL,  /* assert */
   NULL,  /* save_console_state */
   NULL,  /* restore_console_state */
   NULL,  /* create_bitmap */
   NULL,  /* created_bitmap */
   NULL,  /* create_sub_bitmap */
   NULL,  /* created_sub_bitmap */
   NULL,  /* destroy_bitmap */
   NULL,  /* read_hardware_palette */
   NULL,  /* set_palette_range */
   NULL,  /* get_vtable */
   NULL,  /* set_display_switch_mode */
   NULL,  /* display_switch_lock */
   web_desktop_color_depth,
   web_get_desktop_resolution,
   NULL,  /* get_gfx_safe_mode */
   NULL,  /* yield_timeslice */
   NULL,  /* create_mutex */
   NULL,  /* destroy_mutex */
   NULL,  /* lock_mutex */
   NULL,  /* unlock_mutex */
   NULL,  /* gfx_drivers */
   NULL,  /* digi_drivers */
   NULL,  /* midi_drivers */
   NULL,  /* keyboard_drivers */
   NULL,  /* mouse_drivers */
   NULL,  /* joystick_drivers */
   NULL   /* timer_drivers */
};

static int web_sys_init(void)
{
   os_type = OSTYPE_UNKNOWN;
   return 0;
}

static void web_sys_exit(void)
{
}

/* A message goes where the page shows the program's messages: its
 * standard error. */
static void web_message(AL_CONST char *msg)
{
   char buf[1024];
   fputs(uconvert(msg, U_CURRENT, buf, U_UTF8, sizeof buf), stderr);
}

/* The canvas shows 8-bit pictures through the palette; a page's "desktop"
 * has no depth of its own to offer. */
static int web_desktop_color_depth(void)
{
   return 8;
}

/* A page's "desktop" is its canvas: the size that the page gives it, then
 * the screen's once a mode is set; none when the page has no canvas. */
EM_JS(int, web_canvas_width, (void), {
   return Module['canvas'] ? Module['canvas'].width : 0;
});

EM_JS(int, web_canvas_height, (void), {
   return Module['canvas'] ? Module['canvas'].height : 0;
});

static int web_get_desktop_resolution(int *width, int *height)
{
   *width = web_canvas_width();
   *height = web_canvas_height();
   return *width > 0 ? 0 : -1;
}

_DRIVER_INFO _system_driver_list[] =
{
   { SYSTEM_WEB,              &system_web,              TRUE  },
   { SYSTEM_NONE,             &system_none,             FALSE },
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _keyboard_driver_list[] =
{
   { KEYBOARD_WEB,            &keyboard_web,            TRUE  },
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _timer_driver_list[] =
{
   { TIMER_WEB,               &timer_web,               TRUE  },
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _mouse_driver_list[] =
{
   { 0,                       NULL,                     0     }
};

_DRIVER_INFO _gfx_driver_list[] =
{
   { GFX_WEB,                 &gfx_web,                 TRUE  },
   { 0,                       NULL,                     0     }
};

BEGIN_DIGI_DRIVER_LIST
END_DIGI_DRIVER_LIST

BEGIN_MIDI_DRIVER_LIST
END_MIDI_DRIVER_LIST

BEGIN_JOYSTICK_DRIVER_LIST
END_JOYSTICK_DRIVER_LIST
