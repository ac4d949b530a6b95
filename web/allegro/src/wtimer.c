/* The library in a web page: the timer driver.
 *
 * rest() shows what was drawn and then hands the page its turn for the
 * pause: emscripten_sleep() unwinds the program's stack (ASYNCIFY) and
 * winds it back when the pause is over, so the browser draws, takes key
 * events and runs the timer's ticks meanwhile, and the program's blocking
 * loop stays as it is. The library's timers (install_int()) are ticked from
 * the page's own timeouts, one at a time, each due when the next timer is. */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

#include <emscripten.h>

static int web_timer_init(void);
static void web_timer_exit(void);
static void web_rest(unsigned int time, void (*callback)(void));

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
   web_rest
};

static double last_tick;  /* when the last tick was, in ms */

/* The page's timeout for the next tick. It is a plain one, not one of the
 * runtime's: those keep the runtime alive, and then the exit at the end of
 * main() would not end it, nor run the library's exit handler, and the
 * ticks would go on after the program (web guard TICK). */
#ifndef WEB_NO_GUARD_TICK
EM_JS(void, web_set_tick, (double ms), {
   Module['webTick'] = setTimeout(function () { _web_timer_tick(); }, ms);
});
#else
EM_JS(void, web_set_tick, (double ms), {
   Module['webTick'] = safeSetTimeout(function () { _web_timer_tick(); }, ms);
});
#endif

EM_JS(void, web_clear_tick, (void), {
   clearTimeout(Module['webTick']);
   Module['webTick'] = null;
});

EMSCRIPTEN_KEEPALIVE void web_timer_tick(void)
{
   double now = emscripten_get_now();
   long delay = _handle_timer_tick((int)((now - last_tick) * TIMERS_PER_SECOND / 1000));
   last_tick = now;
   web_set_tick(MAX(1.0, delay * 1000.0 / TIMERS_PER_SECOND));
}

static int web_timer_init(void)
{
   last_tick = emscripten_get_now();
   web_set_tick(1);
   return 0;
}

/* Nothing of the timer is left in the page once the library is gone. */
static void web_timer_exit(void)
{
   web_clear_tick();
}

static void web_rest(unsigned int time, void (*callback)(void))
{
   _web_present();
   if (!callback) {
      emscripten_sleep(time);
      return;
   }
   {
      double end = emscripten_get_now() + time;
      do {
         callback();
         emscripten_sleep(1);
      } while (emscripten_get_now() < end);
   }
}
