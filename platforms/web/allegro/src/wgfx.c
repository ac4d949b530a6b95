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

/* The screen in blocks of BLOCK x BLOCK pixels, and which of them hold a
 * pixel that differs from what the canvas shows. */
#define BLOCK 8
static unsigned char *blocks;
static int blocks_w, blocks_h;

/* At most this many rectangles a picture: a browser's cost of a put is
 * mostly its own, whatever its size (WebKit paints the bounds of all that
 * a picture changed as soon as it is more than ten rectangles). */
#define MOST_PUTS 4

/* The rectangles to put, as x, y, width and height, and how many. */
static int rects[MOST_PUTS * 4];
static int rect_count;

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

/* 8 pixels of the screen or of what the canvas shows, from `p`: a block's
 * width, compared at once. The C library's memcmp() compares a byte at a
 * time in a page built for size, and the comparison of the screen with
 * what the canvas shows is most of a frame's own work. */
_Static_assert(BLOCK == 8, "a block's width is compared as 8 bytes");
static inline __attribute__((always_inline))
uint64_t eight(const unsigned char *p)
{
   uint64_t v;
   memcpy(&v, p, 8);
   return v;
}

/* Whether block `bx` of the line at `now` differs from the same block of
 * the line at `was`; the last block of a line may be narrower. */
static inline __attribute__((always_inline))
int block_differs(const unsigned char *now, const unsigned char *was, int bx)
{
   int x = bx * BLOCK;
   if (x + BLOCK <= width)
      return eight(now + x) != eight(was + x);
   return memcmp(now + x, was + x, width - x) != 0;
}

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

/* Marks the blocks of lines top to bottom that differ from what the canvas
 * shows; FALSE when none does. */
static int mark_blocks(int top, int bottom)
{
   int y, bx, whole = width / BLOCK, any = 0;

   memset(blocks, 0, blocks_w * blocks_h);
   for (y = top; y <= bottom; y++) {
      const unsigned char *now = pixels + y * width;
      const unsigned char *was = shown + y * width;
      unsigned char *row = blocks + (y / BLOCK) * blocks_w;
      for (bx = 0; bx < whole; bx++)
         row[bx] |= eight(now + bx * BLOCK) != eight(was + bx * BLOCK);
      if (whole < blocks_w)
         row[whole] |= block_differs(now, was, whole);
   }
   for (bx = 0; bx < blocks_w * blocks_h; bx++)
      any |= blocks[bx];
   return any;
}

/* A region of blocks, columns x0 to x1 and rows y0 to y1, inclusive, and
 * the widest run of empty rows or columns across it: where it is cut in
 * two (cut_len 0 when it has none). */
typedef struct { int x0, y0, x1, y1, cut_x, cut_at, cut_len; } REGION;

static int dirty_block(int x, int y)
{
   return blocks[y * blocks_w + x];
}

/* Shrinks the region to its dirty blocks, and finds where to cut it;
 * FALSE when it holds none. */
static int fit(REGION *r)
{
   int x, y, x0 = r->x1 + 1, x1 = -1, y0 = r->y1 + 1, y1 = -1, run;

   for (y = r->y0; y <= r->y1; y++)
      for (x = r->x0; x <= r->x1; x++)
         if (dirty_block(x, y)) {
            x0 = MIN(x0, x); x1 = MAX(x1, x);
            y0 = MIN(y0, y); y1 = MAX(y1, y);
         }
   if (x1 < 0)
      return FALSE;
   r->x0 = x0; r->x1 = x1; r->y0 = y0; r->y1 = y1;
   r->cut_len = 0;
   /* Empty columns, then empty rows: none at the edges, after the fit. */
   run = 0;
   for (x = x0; x <= x1; x++) {
      for (y = y0; y <= y1 && !dirty_block(x, y); y++)
         ;
      if (y > y1)
         run++;
      else {
         if (run > r->cut_len) { r->cut_x = TRUE; r->cut_at = x - run; r->cut_len = run; }
         run = 0;
      }
   }
   run = 0;
   for (y = y0; y <= y1; y++) {
      for (x = x0; x <= x1 && !dirty_block(x, y); x++)
         ;
      if (x > x1)
         run++;
      else {
         if (run > r->cut_len) { r->cut_x = FALSE; r->cut_at = y - run; r->cut_len = run; }
         run = 0;
      }
   }
   return TRUE;
}

/* The rectangles to put: the dirty blocks cut into at most MOST_PUTS
 * regions, again and again at the widest run of empty blocks across one
 * (the regions are apart, and each as small as its blocks let it be);
 * then each region's pixels that differ, which go through the palette and
 * into what the canvas shows, and whose bounds are the region's rectangle.
 * A picture is thus a few rectangles around the groups of what changed. */
static void find_changes(int top, int bottom)
{
   REGION regions[MOST_PUTS];
   int count = 0, i;

   rect_count = 0;
   if (!mark_blocks(top, bottom))
      return;
   regions[0].x0 = 0; regions[0].x1 = blocks_w - 1;
   regions[0].y0 = top / BLOCK; regions[0].y1 = bottom / BLOCK;
   if (fit(&regions[0]))
      count = 1;
   while (count < MOST_PUTS) {
      REGION *r = NULL, *next = &regions[count];
      for (i = 0; i < count; i++)
         if (regions[i].cut_len && (!r || regions[i].cut_len > r->cut_len))
            r = &regions[i];
      if (!r)
         break;
      *next = *r;
      if (r->cut_x) {
         r->x1 = r->cut_at - 1;
         next->x0 = r->cut_at + r->cut_len;
      }
      else {
         r->y1 = r->cut_at - 1;
         next->y0 = r->cut_at + r->cut_len;
      }
      fit(r);
      fit(next);
      count++;
   }

   /* Each region's dirty blocks, line by line: the pixels that differ. */
   for (i = 0; i < count; i++) {
      int left = width, right = -1, first = height, last = -1, by, bx;
      for (by = regions[i].y0; by <= regions[i].y1; by++)
         for (bx = regions[i].x0; bx <= regions[i].x1; bx++) {
            int x0 = bx * BLOCK, x1 = MIN(x0 + BLOCK, width), x;
            int y0 = by * BLOCK, y1 = MIN(y0 + BLOCK, height), y;
            if (!dirty_block(bx, by))
               continue;
            for (y = y0; y < y1; y++) {
               const unsigned char *now = pixels + y * width;
               unsigned char *was = shown + y * width;
               uint32_t *to = colours + y * width;
               if (!block_differs(now, was, bx))
                  continue;
               for (x = x0; x < x1; x++)
                  if (now[x] != was[x]) {
                     to[x] = palette[now[x]];
                     was[x] = now[x];
                     left = MIN(left, x);
                     right = MAX(right, x);
                  }
               first = MIN(first, y);
               last = MAX(last, y);
            }
         }
      rects[rect_count * 4] = left;
      rects[rect_count * 4 + 1] = first;
      rects[rect_count * 4 + 2] = right - left + 1;
      rects[rect_count * 4 + 3] = last - first + 1;
      rect_count++;
   }
}

void _web_present(void)
{
   int y, x, top, bottom;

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

   /* What changed; or all of it, when the canvas shows nothing of it yet
    * or a colour of the palette changed. */
   if (!all_changed)
      find_changes(top, bottom);
   else {
      for (y = top; y <= bottom; y++) {
         const unsigned char *from = pixels + y * width;
         uint32_t *to = colours + y * width;
         for (x = 0; x < width; x++)
            to[x] = palette[from[x]];
      }
      memcpy(shown + top * width, pixels + top * width, (bottom - top + 1) * width);
      rects[0] = 0;
      rects[1] = top;
      rects[2] = width;
      rects[3] = bottom - top + 1;
      rect_count = 1;
   }
   all_changed = FALSE;
   if (rect_count == 0)
      return;
   web_canvas_put(colours, width, height, rects, rect_count);
}

static void free_screen(void)
{
   _AL_FREE(pixels);
   _AL_FREE(shown);
   _AL_FREE(colours);
   _AL_FREE(blocks);
   pixels = shown = blocks = NULL;
   colours = NULL;
   rect_count = 0;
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
   blocks_w = (w + BLOCK - 1) / BLOCK;
   blocks_h = (h + BLOCK - 1) / BLOCK;
   blocks = _AL_MALLOC_ATOMIC(blocks_w * blocks_h);
   b = pixels && shown && colours && blocks ?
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
