// The program's entry.
#include "game.h"

// Starts in the title state; uninit_game runs whether set-up succeeded or failed.
int main() {
  if (init_game()) {
    game_state = 1;
    run();
    show_credits();
    uninit_game();
    return 0;
  }
  allegro_message("%s:\nFailed to init game.", GAME_TITLE);
  uninit_game();
  return -1;
}
