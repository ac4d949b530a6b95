// The library in a web page: the pause of the timer driver (wtimer.c).
//
// The pause's timeout is set from a task of its own, a message posted to
// the page, and not from the timeout that ended the last pause. A browser
// counts how deep timeouts are set from timeouts, and past five it may
// delay them: WebKitGTK 2.52 moves each such timeout to the next multiple
// of 4 ms on the page's clock, and a pause of 50 ms then lasts 52 ms, every
// frame. A timeout set from a message is not nested, and comes when asked.
// Every pause posts on one message channel, made at the first, rather than
// on a channel of its own: a browser's channel is costly to make.
// The timer driver closes it as it ends (web_pause_end), so that nothing
// of it is left to keep a process alive after the program.
mergeInto(LibraryManager.library, {
  $webPause: { channel: null, wakeUp: null, ms: 0 },
  web_pause__deps: ['$safeSetTimeout', '$webPause'],
  web_pause__async: true,
  web_pause: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      if (!webPause.channel) {
        webPause.channel = new MessageChannel();
        webPause.channel.port1.onmessage = function () {
          safeSetTimeout(webPause.wakeUp, webPause.ms);
        };
      }
      webPause.wakeUp = wakeUp;
      webPause.ms = ms;
      webPause.channel.port2.postMessage(0);
    });
  },
  web_pause_end__deps: ['$webPause'],
  web_pause_end: function () {
    if (webPause.channel) {
      webPause.channel.port1.close();
      webPause.channel = null;
    }
  },
});
