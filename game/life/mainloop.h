// The main loop taken apart into its passes, so that it can be driven one
// pass at a time.
#ifndef MAINLOOP_H
#define MAINLOOP_H

struct loop_flags {
  int running;
  int redraw;
  int fade;
};

void begin_loop(loop_flags &flags);
void loop_pass(loop_flags &flags);

#endif
