/* The library in a web page: the graphics driver.
 *
 * The screen is an 8-bit bitmap in the program's memory. Each line that
 * the library draws on is marked through the bitmap's bank switch, which
 * every drawing routine calls for the lines it writes. When the program
 * pauses, the marked lines are turned into colours through the palette and
 * put on the page's canvas (Module.canvas) in one call: the browser shows
 * nothing while the program runs, so nothing drawn is shown any later than
 * it could be, and a picture half drawn is never shown. */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

#include <emscripten.h>

static BITMAP *web_gfx_init(int w, int h, int v_w, int v_h, int color_depth);
static void web_gfx_exit(BITMAP *b);
static void web_set_palette(AL_CONST RGB *p, int from, int to, int vsync);

GFX_DRIVER gfx_web =
{
   GFX_WEB,
   empty_string,
   empty_string,
   "Web canvas",
   web_gfx_init,
   web_gfx_exit,
   NULL,                         /* scroll */
   NULL,                         /* vsync */
   web_set_palette,
   NULL, NULL, NULL,             /* request_scroll, poll_scroll, enable_triple_buffer */
   NULL, NULL, NULL, NULL,       /* create, destroy, show, request_video_bitmap */
   NULL, NULL,                   /* create, destroy_system_bitmap */
   NULL, NULL, NULL, NULL,       /* mouse sprite, show, hide, move */
   NULL,                         /* drawing_mode */
   NULL, NULL,                   /* save, restore_video_state */
   NULL,                         /* set_blender_mode */
   NULL,                         /* fetch_mode_list */
   0, 0,                         /* physical screen size */
   TRUE,                         /* linear */
   0, 0, 0, 0,                   /* bank size, granularity, video memory, its address */
   TRUE                          /* windowed: a canvas in a page */
};

static unsigned char *pixels;    /* the screen's palette indices */
static uint32_t *colours;        /* the canvas's picture, RGBA */
static uint32_t palette[256];    /* each index's colour, as RGBA in memory */
static int width, height;
static int dirty_top, dirty_bottom = -1;   /* lines to show, inclusive */

/* Gets the canvas ready for a picture of the screen's size; 0 when the page
 * has no canvas, or the canvas no 2D context. */
EM_JS(int, web_canvas_open, (int w, int h), {
   var canvas = Module['canvas'];
   var context = canvas && canvas.getContext && canvas.getContext('2d', { alpha: false });
   if (!context)
      return 0;
   canvas.width = w;
   canvas.height = h;
   Module['webScreen'] = { context: context, picture: null };
   return 1;
});

/* Puts lines top to bottom of the picture at `rgba` on the canvas. The
 * picture is a view of the program's memory (which keeps its size: the
 * runtime's memory does not grow), made once. */
EM_JS(void, web_canvas_put, (uint32_t *rgba, int w, int h, int top, int bottom), {
   var s = Module['webScreen'];
   if (!s.picture)
      s.picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h);
   s.context.putImageData(s.picture, 0, 0, 0, top, w, bottom - top + 1);
});

EM_JS(void, web_canvas_close, (void), {
   Module['webScreen'] = null;
});

static void mark(int top, int bottom)
{
   if (dirty_bottom < dirty_top) {
      dirty_top = top;
      dirty_bottom = bottom;
   }
   else {
      dirty_top = MIN(dirty_top, top);
      dirty_bottom = MAX(dirty_bottom, bottom);
   }
}

/* The screen's bank switch: the line is about to be drawn on. */
static uintptr_t web_write_line(BITMAP *bmp, int line)
{
   int y = line + bmp->y_ofs;
   mark(y, y);
   return (uintptr_t)bmp->line[line];
}

void _web_present(void)
{
   int y, x;

   if (!pixels || dirty_bottom < dirty_top)
      return;
   for (y = dirty_top; y <= dirty_bottom; y++) {
      const unsigned char *from = pixels + y * width;
      uint32_t *to = colours + y * width;
      for (x = 0; x < width; x++)
         to[x] = palette[from[x]];
   }
   web_canvas_put(colours, width, height, dirty_top, dirty_bottom);
   dirty_bottom = dirty_top - 1;
}

static BITMAP *web_gfx_init(int w, int h, int v_w, int v_h, int color_depth)
{
   BITMAP *b;
   int i;

   if (color_depth != 8) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Unsupported color depth"));
      return NULL;
   }
   if (w <= 0 || h <= 0 || (v_w && v_w != w) || (v_h && v_h != h)) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Resolution not supported"));
      return NULL;
   }
   if (!web_canvas_open(w, h)) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE,
               get_config_text("The page's canvas cannot draw (no 2D context)"));
      return NULL;
   }
   pixels = _AL_MALLOC_ATOMIC(w * h);
   colours = _AL_MALLOC_ATOMIC(w * h * 4);
   b = pixels && colours ? _make_bitmap(w, h, (uintptr_t)pixels, &gfx_web, 8, w) : NULL;
   if (!b) {
      _AL_FREE(pixels);
      _AL_FREE(colours);
      pixels = NULL;
      colours = NULL;
      web_canvas_close();
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Not enough memory"));
      return NULL;
   }
   b->write_bank = web_write_line;
   width = w;
   height = h;
   gfx_web.w = w;
   gfx_web.h = h;
   gfx_web.vid_mem = w * h;
   memset(pixels, 0, w * h);
   for (i = 0; i < 256; i++)
      palette[i] = 0xFF000000u;   /* black, opaque */
   mark(0, h - 1);
   return b;
}

static void web_gfx_exit(BITMAP *b)
{
   (void)b;
   _AL_FREE(pixels);
   _AL_FREE(colours);
   pixels = NULL;
   colours = NULL;
   dirty_bottom = dirty_top - 1;
   web_canvas_close();
}

/* The library's palette is on a scale of 0 to 63; the canvas's of 0 to
 * 255, as the library itself scales it. */
static void web_set_palette(AL_CONST RGB *p, int from, int to, int vsync)
{
   int i;
   (void)vsync;
   for (i = from; i <= to; i++)
      palette[i] = 0xFF000000u | (uint32_t)_rgb_scale_6[p[i].b & 63] << 16 |
                   (uint32_t)_rgb_scale_6[p[i].g & 63] << 8 | _rgb_scale_6[p[i].r & 63];
   if (pixels)
      mark(0, height - 1);
}
