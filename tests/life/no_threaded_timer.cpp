// The main loop compiled as if the library had been built without its
// threaded timer: the build must stop with the main loop's own message.
#include <allegro.h>

#undef ALLEGRO_MULTITHREADED
#undef ALLEGRO_HAVE_LIBPTHREAD

#include "mainloop.cpp"
