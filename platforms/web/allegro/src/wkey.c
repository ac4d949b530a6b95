/* The library in a web page: the keyboard driver.
 *
 * The page's key events, taken on its window so that keys reach the
 * program without a click first, are turned into the library's key indices
 * by the event's physical key (KeyboardEvent.code): the main Enter and the
 * keypad Enter are told apart as on a desktop. Events reach the library in
 * the program's pauses, the only time the page runs anything else.
 *
 * A phone or a tablet has no keys: there, a touch of the picture is the
 * main Enter. While a finger or a pen touches the canvas, Enter is held;
 * when the last one is lifted (or the browser cancels the touch), Enter is
 * let go, unless the key itself is still held. The mouse does nothing. */
#include "allegro.h"
#include "allegro/internal/aintern.h"
#include "allegro/platform/aintweb.h"

#include <string.h>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

static int web_key_init(void);
static void web_key_exit(void);

KEYBOARD_DRIVER keyboard_web =
{
   KEYBOARD_WEB,
   empty_string,
   empty_string,
   "Web keyboard",
   TRUE,   /* autorepeat: the browser repeats held keys */
   web_key_init,
   web_key_exit,
   NULL,   /* poll: events are handled as they come */
   NULL,   /* set_leds */
   NULL,   /* set_rate */
   NULL,   /* wait_for_input */
   NULL,   /* stop_waiting_for_input */
   NULL,   /* scancode_to_ascii */
   NULL    /* scancode_to_name */
};

static const struct { const char *code; int scancode; } codes[] =
{
   { "KeyA", KEY_A }, { "KeyB", KEY_B }, { "KeyC", KEY_C }, { "KeyD", KEY_D },
   { "KeyE", KEY_E }, { "KeyF", KEY_F }, { "KeyG", KEY_G }, { "KeyH", KEY_H },
   { "KeyI", KEY_I }, { "KeyJ", KEY_J }, { "KeyK", KEY_K }, { "KeyL", KEY_L },
   { "KeyM", KEY_M }, { "KeyN", KEY_N }, { "KeyO", KEY_O }, { "KeyP", KEY_P },
   { "KeyQ", KEY_Q }, { "KeyR", KEY_R }, { "KeyS", KEY_S }, { "KeyT", KEY_T },
   { "KeyU", KEY_U }, { "KeyV", KEY_V }, { "KeyW", KEY_W }, { "KeyX", KEY_X },
   { "KeyY", KEY_Y }, { "KeyZ", KEY_Z },
   { "Digit0", KEY_0 }, { "Digit1", KEY_1 }, { "Digit2", KEY_2 }, { "Digit3", KEY_3 },
   { "Digit4", KEY_4 }, { "Digit5", KEY_5 }, { "Digit6", KEY_6 }, { "Digit7", KEY_7 },
   { "Digit8", KEY_8 }, { "Digit9", KEY_9 },
   { "Numpad0", KEY_0_PAD }, { "Numpad1", KEY_1_PAD }, { "Numpad2", KEY_2_PAD },
   { "Numpad3", KEY_3_PAD }, { "Numpad4", KEY_4_PAD }, { "Numpad5", KEY_5_PAD },
   { "Numpad6", KEY_6_PAD }, { "Numpad7", KEY_7_PAD }, { "Numpad8", KEY_8_PAD },
   { "Numpad9", KEY_9_PAD },
   { "F1", KEY_F1 }, { "F2", KEY_F2 }, { "F3", KEY_F3 }, { "F4", KEY_F4 },
   { "F5", KEY_F5 }, { "F6", KEY_F6 }, { "F7", KEY_F7 }, { "F8", KEY_F8 },
   { "F9", KEY_F9 }, { "F10", KEY_F10 }, { "F11", KEY_F11 }, { "F12", KEY_F12 },
   { "Escape", KEY_ESC }, { "Backquote", KEY_TILDE }, { "Minus", KEY_MINUS },
   { "Equal", KEY_EQUALS }, { "Backspace", KEY_BACKSPACE }, { "Tab", KEY_TAB },
   { "BracketLeft", KEY_OPENBRACE }, { "BracketRight", KEY_CLOSEBRACE },
   { "Enter", KEY_ENTER }, { "Semicolon", KEY_COLON }, { "Quote", KEY_QUOTE },
   { "Backslash", KEY_BACKSLASH }, { "IntlBackslash", KEY_BACKSLASH2 },
   { "Comma", KEY_COMMA }, { "Period", KEY_STOP }, { "Slash", KEY_SLASH },
   { "Space", KEY_SPACE }, { "Insert", KEY_INSERT }, { "Delete", KEY_DEL },
   { "Home", KEY_HOME }, { "End", KEY_END }, { "PageUp", KEY_PGUP },
   { "PageDown", KEY_PGDN }, { "ArrowLeft", KEY_LEFT }, { "ArrowRight", KEY_RIGHT },
   { "ArrowUp", KEY_UP }, { "ArrowDown", KEY_DOWN },
   { "NumpadDivide", KEY_SLASH_PAD }, { "NumpadMultiply", KEY_ASTERISK },
   { "NumpadSubtract", KEY_MINUS_PAD }, { "NumpadAdd", KEY_PLUS_PAD },
   { "NumpadDecimal", KEY_DEL_PAD }, { "NumpadEnter", KEY_ENTER_PAD },
   { "NumpadEqual", KEY_EQUALS_PAD },
   { "PrintScreen", KEY_PRTSCR }, { "Pause", KEY_PAUSE },
   { "IntlRo", KEY_ABNT_C1 }, { "IntlYen", KEY_YEN },
   { "ShiftLeft", KEY_LSHIFT }, { "ShiftRight", KEY_RSHIFT },
   { "ControlLeft", KEY_LCONTROL }, { "ControlRight", KEY_RCONTROL },
   { "AltLeft", KEY_ALT }, { "AltRight", KEY_ALTGR },
   { "MetaLeft", KEY_LWIN }, { "MetaRight", KEY_RWIN }, { "OSLeft", KEY_LWIN },
   { "OSRight", KEY_RWIN }, { "ContextMenu", KEY_MENU },
   { "ScrollLock", KEY_SCRLOCK }, { "NumLock", KEY_NUMLOCK }, { "CapsLock", KEY_CAPSLOCK },
};

static int scancode_of(const char *code)
{
   unsigned i;
   for (i = 0; i < sizeof codes / sizeof codes[0]; i++)
      if (strcmp(codes[i].code, code) == 0)
         return codes[i].scancode;
   return 0;
}

/* The character of a key, as the library's buffer of presses keeps it:
 * the event's key when it is one character, or the control character of
 * the few keys that have one. */
static int ascii_of(const EmscriptenKeyboardEvent *e)
{
   const unsigned char *k = (const unsigned char *)e->key;
   int c = 0, more = 0;

   if (strcmp(e->key, "Enter") == 0) return 13;
   if (strcmp(e->key, "Escape") == 0) return 27;
   if (strcmp(e->key, "Backspace") == 0) return 8;
   if (strcmp(e->key, "Tab") == 0) return 9;
   if (e->ctrlKey || e->altKey || e->metaKey) return 0;
   if (k[0] < 0x80) { c = k[0]; more = 0; }
   else if ((k[0] & 0xE0) == 0xC0) { c = k[0] & 0x1F; more = 1; }
   else if ((k[0] & 0xF0) == 0xE0) { c = k[0] & 0x0F; more = 2; }
   else if ((k[0] & 0xF8) == 0xF0) { c = k[0] & 0x07; more = 3; }
   k++;
   while (more-- > 0) {
      if ((*k & 0xC0) != 0x80) return 0;
      c = (c << 6) | (*k++ & 0x3F);
   }
   return *k ? 0 : c;
}

/* The browser keeps its own keys (reload, zoom, close tab, full screen,
 * its developer tools): every key with Ctrl, Alt or Meta held, and the
 * function keys, keep their default action. Every other key belongs to the
 * program, so that no page action (Firefox's quick find on / or ', the
 * page scrolling on Space) takes keys from it. */
static int browser_key(const EmscriptenKeyboardEvent *e)
{
   if (e->ctrlKey || e->altKey || e->metaKey)
      return TRUE;
   return e->code[0] == 'F' && e->code[1] >= '1' && e->code[1] <= '9';
}

/* Enter is held by the key, by a touch, or by both. */
static int enter_key, enter_touch;

static EM_BOOL on_key(int type, const EmscriptenKeyboardEvent *e, void *unused)
{
   int scancode = scancode_of(e->code);
   (void)unused;

   if (scancode == KEY_ENTER) {
      enter_key = type == EMSCRIPTEN_EVENT_KEYDOWN;
      if (!enter_key && enter_touch)
         return TRUE;
   }
   if (scancode) {
      if (type == EMSCRIPTEN_EVENT_KEYDOWN)
         _handle_key_press(ascii_of(e), scancode);
      else
         _handle_key_release(scancode);
   }
   return !browser_key(e);
}

/* A key released while the page did not have the keys (another window or
 * tab in front) never comes as an event: every key counts as up once the
 * page's window loses the focus (which it does too when its tab is hidden),
 * as a desktop window's keys do when it loses the focus. */
static void release_keys(void)
{
   int scancode;
   for (scancode = 1; scancode < KEY_MAX; scancode++)
      if (key[scancode])
         _handle_key_release(scancode);
   enter_key = enter_touch = FALSE;
}

/* Called by the page's pointer listeners when the first finger or pen
 * comes down on the canvas (1) and when the last one is lifted (0). */
EMSCRIPTEN_KEEPALIVE void web_touch(int down)
{
   if (down == enter_touch)
      return;
   enter_touch = down;
   if (down)
      _handle_key_press(13, KEY_ENTER);
   else if (!enter_key)
      _handle_key_release(KEY_ENTER);
}

/* The pointers of touches and pens that are down on the canvas; each is
 * captured, so that its lifting comes to the canvas
 * wherever it is: a pen lifted off the canvas may otherwise leave Enter
 * held (WebKit). A pointer lifted before it could be captured throws, and
 * counts as down until its lifting comes. */
EM_JS(void, web_touch_listen, (int on), {
   var canvas = Module['canvas'];
   var t = Module['webTouch'];
   var names = ['pointerdown', 'pointerup', 'pointercancel', 'lostpointercapture'];
   if (t) {
      names.forEach(function (name) { canvas.removeEventListener(name, t.listener); });
      Module['webTouch'] = null;
   }
   if (!on || !canvas)
      return;
   var down = new Set();
   t = Module['webTouch'] = { listener: function (e) {
      var was = down.size;
      if (e.pointerType !== 'touch' && e.pointerType !== 'pen')
         return;
      if (e.type === 'pointerdown') {
         down.add(e.pointerId);
         try { canvas.setPointerCapture(e.pointerId); } catch (error) {}
      }
      else
         down.delete(e.pointerId);
      if (!was !== !down.size)
         _web_touch(down.size ? 1 : 0);
   } };
   names.forEach(function (name) { canvas.addEventListener(name, t.listener); });
});

static EM_BOOL on_blur(int type, const EmscriptenFocusEvent *e, void *unused)
{
   (void)type; (void)e; (void)unused;
   release_keys();
   return FALSE;
}


static void listen(int on)
{
   const char *win = EMSCRIPTEN_EVENT_TARGET_WINDOW;
   emscripten_set_keydown_callback(win, NULL, TRUE, on ? on_key : NULL);
   emscripten_set_keyup_callback(win, NULL, TRUE, on ? on_key : NULL);
   emscripten_set_blur_callback(win, NULL, TRUE, on ? on_blur : NULL);
   web_touch_listen(on);
}

static int web_key_init(void)
{
   listen(TRUE);
   return 0;
}

/* Nothing listens to the page's keys once the library is gone. */
static void web_key_exit(void)
{
   listen(FALSE);
}
