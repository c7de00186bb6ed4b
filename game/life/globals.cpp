// The shared globals of the game's main unit.
#include "game.h"

// The game's shared state, one definition each. The settings' defaults, sound volume 150 and
// window 1, match what init_game restores when the data file cannot be loaded.
int init_ok = 0;
BITMAP *swap_screen = nullptr;
BITMAP *bar_screen = nullptr;
Thisc *hiscores = nullptr;
DATAFILE *gfx = nullptr;
DATAFILE *sfx = nullptr;
COLOR_MAP dark_map;
COLOR_MAP trans_map;
int title_data[2] = {0, 0};
int sound_box[10] = {0};
int sound_volume = 150;
int window = 1;

// Atomic: cycle_counter and fps_counter change these on the library's timer thread while the main
// loop reads and counts them.
std::atomic<int> cycle_count{0};
std::atomic<int> game_count{0};
std::atomic<int> frame_count{0};
std::atomic<int> logic_count{0};
std::atomic<int> fps{0};
std::atomic<int> lps{0};
int game_state = 0;

std::list<ISortable *> actors;
std::list<ISortable *> items;
CActor *player = nullptr;
CMap *gameMap = nullptr;

int score = 0;
int level = 0;
int show_level_name = 0;
int game_is_paused = 0;
int show_map = 0;
int brain_time = 0;
int brain_level = 0;
int game_over = 0;
int level_complete = 0;
int bonus = 0;
int tick_count = 0;
int zombie_count = 0;
int actor_count = 0;
int ok_to_cheat = 0;
int i_am_a_cheat = 0;
