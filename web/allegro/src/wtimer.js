// The library in a web page: the pause of the timer driver (wtimer.c).
//
// The pause's timeout is set from a task of its own, a message posted to
// the page, and not from the timeout that ended the last pause. A browser
// counts how deep timeouts are set from timeouts, and past five it may
// delay them: WebKitGTK 2.52 moves each such timeout to the next multiple
// of 4 ms on the page's clock, and a pause of 50 ms then lasts 52 ms, every
// frame. A timeout set from a message is not nested, and comes when asked.
// Each pause has a channel of its own, closed when its message comes, so
// that nothing of it is left to keep a process alive after the program.
mergeInto(LibraryManager.library, {
  web_pause__deps: ['$safeSetTimeout'],
  web_pause__async: true,
  web_pause: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function () {
        channel.port1.close();
        safeSetTimeout(wakeUp, ms);
      };
      channel.port2.postMessage(0);
    });
  },
});
