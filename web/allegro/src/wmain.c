/* The library in a web page: the page's main(), which runs the program's
 * (renamed by the library's headers, and reached through the function
 * that END_OF_MAIN() defines after it) and then ends the runtime with its
 * result. A main() that has paused returns to the browser, and its result,
 * when it really returns, would not reach the runtime's exit: exit() here
 * gives the page the program's status, and runs the library's exit handler
 * as a desktop process's exit does. */
#include <stdlib.h>

int _al_web_main(int argc, char **argv);

int main(int argc, char **argv)
{
#ifndef WEB_NO_GUARD_MAIN
   exit(_al_web_main(argc, argv));  /* web guard MAIN */
#else
   return _al_web_main(argc, argv);
#endif
}
