/* The library in a web page: the graphics driver.
 *
 * The screen is an 8-bit bitmap in the program's memory. Each line that
 * the library draws on is marked through the bitmap's bank switch, which
 * every drawing routine calls for the lines it writes. When the program
 * pauses, the marked lines are compared with what the canvas shows, and
 * only the parts that differ are turned into colours through the palette
 * and put on the page's canvas (Module.canvas): a browser converts and
 * paints what a page puts, so a picture that changes in a few places costs
 * it little. The browser shows nothing while the program runs, so nothing
 * drawn is shown any later than it could be, and a picture half drawn is
 * never shown. */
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
static unsigned char *shown;     /* the indices that the canvas shows */
static uint32_t *colours;        /* the canvas's picture, RGBA */
static uint32_t palette[256];    /* each index's colour, as RGBA in memory */
static uint32_t shown_palette[256];  /* the colours that the canvas shows */
static int width, height;
static int dirty_top, dirty_bottom = -1;   /* lines to look at, inclusive */
static int all_changed;          /* the canvas shows nothing of the screen yet */

/* The rectangles to put, as x, y, width and height, and how many. */
static int *rects;
static int rect_count, rect_room;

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

/* Puts the `count` rectangles at `list` of the picture at `rgba` on the
 * canvas. The picture is a view of the program's memory (which keeps its
 * size: the runtime's memory does not grow), made once. */
EM_JS(void, web_canvas_put, (uint32_t *rgba, int w, int h, int *list, int count), {
   var s = Module['webScreen'];
   if (!s.picture)
      s.picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h);
   for (var i = 0, r = list >> 2; i < count; i++, r += 4)
      s.context.putImageData(s.picture, 0, 0, HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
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

/* A rectangle that grows down the screen: columns x0 to x1 of lines y0 to
 * y1, inclusive. */
typedef struct { int x0, x1, y0, y1; } SPAN_RECT;

static SPAN_RECT *open_rects, *next_rects;
static int open_count;

static int add_rect(const SPAN_RECT *r)
{
   if (rect_count == rect_room) {
      int room = rect_room ? rect_room * 2 : 256;
      int *more = _AL_REALLOC(rects, room * 4 * sizeof *rects);
      if (!more)
         return FALSE;
      rects = more;
      rect_room = room;
   }
   rects[rect_count * 4] = r->x0;
   rects[rect_count * 4 + 1] = r->y0;
   rects[rect_count * 4 + 2] = r->x1 - r->x0 + 1;
   rects[rect_count * 4 + 3] = r->y1 - r->y0 + 1;
   rect_count++;
   return TRUE;
}

/* The parts of lines top to bottom where the screen differs from what the
 * canvas shows, as rectangles, in `rects`. On each line, each run of
 * changed pixels either goes on a rectangle of the lines above whose left
 * and right ends are within a pixel of its own, or starts one: the
 * rectangles stay close to what changed (a shape's outline, line by line),
 * and a shape that is the same width all down is one rectangle. FALSE when
 * there is no memory for the list. */
static int find_changes(int top, int bottom)
{
   int y, x, i, next_count;
   SPAN_RECT *swap;

   rect_count = 0;
   open_count = 0;
   for (y = top; y <= bottom; y++) {
      const unsigned char *now = pixels + y * width;
      const unsigned char *was = shown + y * width;
      next_count = 0;
      x = 0;
      if (memcmp(now, was, width) != 0) {
         while (x < width) {
            int start, end;
            SPAN_RECT *r = NULL;
            /* Unchanged pixels one at a time up to a multiple of four, then
             * four at a time (the lines start at multiples of four), then
             * one at a time. */
            while (x < width && (x & 3) && now[x] == was[x])
               x++;
            if (!(x & 3))
               while (x + 4 <= width && *(const uint32_t *)(now + x) == *(const uint32_t *)(was + x))
                  x += 4;
            while (x < width && now[x] == was[x])
               x++;
            if (x == width)
               break;
            start = x;
            while (x < width && now[x] != was[x])
               x++;
            end = x - 1;
            for (i = 0; i < open_count; i++) {
               SPAN_RECT *o = &open_rects[i];
               if (o->y1 == y - 1 && ABS(o->x0 - start) <= 1 && ABS(o->x1 - end) <= 1) {
                  r = o;
                  break;
               }
            }
            if (r) {
               /* Taken from the open ones, and open for the next line. */
               next_rects[next_count] = *r;
               next_rects[next_count].x0 = MIN(r->x0, start);
               next_rects[next_count].x1 = MAX(r->x1, end);
               next_rects[next_count].y1 = y;
               r->y1 = -1;
            }
            else {
               next_rects[next_count].x0 = start;
               next_rects[next_count].x1 = end;
               next_rects[next_count].y0 = y;
               next_rects[next_count].y1 = y;
            }
            next_count++;
         }
      }
      /* What did not go on ends above this line. */
      for (i = 0; i < open_count; i++)
         if (open_rects[i].y1 >= 0 && !add_rect(&open_rects[i]))
            return FALSE;
      swap = open_rects;
      open_rects = next_rects;
      next_rects = swap;
      open_count = next_count;
   }
   for (i = 0; i < open_count; i++)
      if (!add_rect(&open_rects[i]))
         return FALSE;
   return TRUE;
}

void _web_present(void)
{
   int y, x, i, top, bottom;

   if (!pixels)
      return;
   /* A colour of the palette that changed changes every pixel of it,
    * wherever it is: the whole picture again. */
   if (memcmp(palette, shown_palette, sizeof palette) != 0) {
      memcpy(shown_palette, palette, sizeof palette);
      all_changed = TRUE;
   }
   if (all_changed) {
      top = 0;
      bottom = height - 1;
   }
   else {
      top = dirty_top;
      bottom = dirty_bottom;
   }
   dirty_bottom = dirty_top - 1;
   if (bottom < top)
      return;

   /* What changed, or all of it when the list cannot be made (the list
    * always has room for one). */
#ifndef WEB_NO_GUARD_CHANGED
   if (all_changed || !find_changes(top, bottom)) {   /* web guard CHANGED */
#else
   {
#endif
      SPAN_RECT whole = { 0, width - 1, top, bottom };
      rect_count = 0;
      add_rect(&whole);
   }
   all_changed = FALSE;
   if (rect_count == 0)
      return;

   for (i = 0; i < rect_count; i++) {
      int x0 = rects[i * 4], y0 = rects[i * 4 + 1];
      int x1 = x0 + rects[i * 4 + 2], y1 = y0 + rects[i * 4 + 3];
      for (y = y0; y < y1; y++) {
         const unsigned char *from = pixels + y * width;
         uint32_t *to = colours + y * width;
         for (x = x0; x < x1; x++)
            to[x] = palette[from[x]];
         memcpy(shown + y * width + x0, from + x0, x1 - x0);
      }
   }
   web_canvas_put(colours, width, height, rects, rect_count);
}

static void free_screen(void)
{
   _AL_FREE(pixels);
   _AL_FREE(shown);
   _AL_FREE(colours);
   _AL_FREE(open_rects);
   _AL_FREE(next_rects);
   _AL_FREE(rects);
   pixels = shown = NULL;
   colours = NULL;
   open_rects = next_rects = NULL;
   rects = NULL;
   rect_room = rect_count = 0;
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
   shown = _AL_MALLOC_ATOMIC(w * h);
   colours = _AL_MALLOC_ATOMIC(w * h * 4);
   /* A line has at most one run of changes in two pixels. */
   open_rects = _AL_MALLOC((w / 2 + 1) * sizeof *open_rects);
   next_rects = _AL_MALLOC((w / 2 + 1) * sizeof *next_rects);
   rect_room = 256;
   rects = _AL_MALLOC(rect_room * 4 * sizeof *rects);
   b = pixels && shown && colours && open_rects && next_rects && rects ?
       _make_bitmap(w, h, (uintptr_t)pixels, &gfx_web, 8, w) : NULL;
   if (!b) {
      free_screen();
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
      palette[i] = shown_palette[i] = 0xFF000000u;   /* black, opaque */
   all_changed = TRUE;
   return b;
}

static void web_gfx_exit(BITMAP *b)
{
   (void)b;
   free_screen();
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
}
