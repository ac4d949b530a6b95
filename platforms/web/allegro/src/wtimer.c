/* The library in a web page: the timer driver.
 *
 * rest() shows what was drawn and then hands the page its turn for the
 * pause: web_pause() (wtimer.js) unwinds the program's stack (ASYNCIFY) and
 * winds it back when the pause is over, so the browser draws, takes key
 * events and runs timeouts meanwhile, and the program's blocking loop stays
 * as it is. The library's timers (install_int()) are ticked from the page's
 * own timeouts, one at a time, each due when the next timer is, and only
 * while a timer is installed: a timeout of the page that is not needed
 * delays the others (Chromium then wakes the pause's timeout 4 ms late).
 * The library's count of retraces, and its timers, are brought up to date
 * at each pause's start and end too, the only moments when the program can
 * see them. */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

#include <emscripten.h>

/* Hands the page its turn for `ms` ms (wtimer.js); and takes the pause's
 * message channel out of the page. */
extern void web_pause(double ms);
extern void web_pause_end(void);

static int web_timer_init(void);
static void web_timer_exit(void);

TIMER_DRIVER timer_web =
{
   TIMER_WEB,
   empty_string,
   empty_string,
   "Web timer",
   web_timer_init,
   web_timer_exit,
   NULL, NULL,   /* install_int, remove_int */
   NULL, NULL,   /* install_param_int, remove_param_int */
   NULL, NULL,   /* can_simulate_retrace, simulate_retrace */
   _web_rest
};

static double last_tick;    /* up to when the timers were ticked, in ms */
static int tick_pending;    /* a timeout of the page is due to tick them */
static double lateness;     /* how late the pause's timeouts come, in ms */
static double carry;        /* what the last pause asked for too little, in ms */

/* The page's timeout for the next tick. It is a plain one, not one of the
 * runtime's: those keep the runtime alive, and then the exit at the end of
 * main() would not end it, nor run the library's exit handler, and the
 * ticks would go on after the program. */
EM_JS(void, web_set_tick, (double ms), {
   Module['webTick'] = setTimeout(function () { _web_timer_tick(); }, ms);
});

EM_JS(void, web_clear_tick, (void), {
   clearTimeout(Module['webTick']);
   Module['webTick'] = null;
});

static int timers_installed(void)
{
   int i;
   for (i = 0; i < MAX_TIMERS; i++)
      if ((_timer_queue[i].proc || _timer_queue[i].param_proc) && _timer_queue[i].speed > 0)
         return TRUE;
   return FALSE;
}

/* Ticks the library's timers up to now, and sets the page's timeout for the
 * next one that is due, if any is installed. */
static void tick(void)
{
   double now = emscripten_get_now();
   long ticks = (long)((now - last_tick) * TIMERS_PER_SECOND / 1000);
   long delay;

   last_tick += ticks * 1000.0 / TIMERS_PER_SECOND;
   delay = _handle_timer_tick((int)ticks);
   if (tick_pending) {
      web_clear_tick();
      tick_pending = FALSE;
   }
   /* No timeout of the page's while no timer is installed: beside the
    * pause's own, another timeout makes Chromium wake the pause late. */
   if (timers_installed()) {
      web_set_tick(MAX(1.0, delay * 1000.0 / TIMERS_PER_SECOND));
      tick_pending = TRUE;
   }
}

EMSCRIPTEN_KEEPALIVE void web_timer_tick(void)
{
   tick_pending = FALSE;
   tick();
}

static int web_timer_init(void)
{
   last_tick = emscripten_get_now();
   lateness = carry = 0;
   tick_pending = FALSE;
   tick();
   return 0;
}

/* Nothing of the timer is left in the page once the library is gone. */
static void web_timer_exit(void)
{
   if (tick_pending)
      web_clear_tick();
   tick_pending = FALSE;
   web_pause_end();
}

/* Hands the page its turn until `end` (in ms, on the page's clock), in a
 * pause of `ms` ms. The page's timeout comes a little after the time asked
 * for (a fraction of a millisecond to a few, by browser), so the pause asks
 * for that much less, as the last pauses measured it; a timeout later than
 * a quarter of the pause (a tab in the background, a busy machine) says
 * nothing of the next one and is not counted. Timeouts take whole
 * milliseconds: what rounding takes from one pause goes to the next. */
static void pause_until(double end, unsigned int ms)
{
   double want = end - emscripten_get_now() + carry, due, late;
   unsigned int ask;

   want -= lateness;
   ask = want > 0 ? (unsigned int)(want + 0.5) : 0;
   carry = want - ask;
   due = emscripten_get_now() + ask;
   tick();
   web_pause(ask);
   tick();
   late = emscripten_get_now() - due;
   if (late < 0)
      late = 0;
   if (late <= ms / 4.0)
      lateness += (late - lateness) / 8;
   else
      carry = 0;
}

/* The pause begins when rest() is called: the picture is shown in it, as
 * a desktop's display server shows it while the program waits. */
void _web_rest(unsigned int time, void (*callback)(void))
{
   double end = emscripten_get_now() + time;

   _web_present();
   if (!callback) {
      pause_until(end, time);
      return;
   }
   do {
      callback();
      web_pause(1);
      tick();
   } while (emscripten_get_now() < end);
}
