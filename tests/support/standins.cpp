// Weak no-op stand-ins for every game service, for test programs that build
// only some of the units: the units they do build take their place.
#include "game.h"

// Weak definitions: when another linked unit defines the same name strongly, as recorder.cpp does
// for play_sound and music_vol, the linker takes that one and reports no duplicate.
#define STANDIN __attribute__((weak))

// Only the DAT_END entry, so the datafile reads as empty.
STANDIN DATAFILE data[] = {{nullptr, DAT_END, 0, nullptr}};
// All eleven names are null pointers.
STANDIN const char *levelNames[11] = {};
STANDIN double music_vol = 0.5;

// init_game and load_game_data both report 0.
STANDIN int init_game() { return 0; }
STANDIN void uninit_game() {}
STANDIN void progress(int) {}
STANDIN void run() {}
STANDIN void cycle_counter() {}
STANDIN void fps_counter() {}
STANDIN void blit_to_screen(BITMAP *) {}
STANDIN void wait(int) {}
STANDIN void log(const char *, ...) {}
STANDIN int load_game_data() { return 0; }
STANDIN void save_game_data() {}

STANDIN void play_sound(int, int, int) {}
STANDIN void new_level() {}
STANDIN void start_level() {}
STANDIN void clean_up_game() {}

STANDIN void update_game() {}
STANDIN void draw_game() {}
STANDIN void draw_map() {}
STANDIN void textoutline(BITMAP *, FONT *, const char *, int, int, int) {}
STANDIN void textwave(BITMAP *, FONT *, const char *, int, int, int, int) {}

STANDIN void update_title() {}
STANDIN void draw_title() {}
STANDIN void new_game() {}
STANDIN void draw_menu_backdrop() {}
// Returns 1 without writing to the buffer.
STANDIN int get_string(BITMAP *, char *, int, FONT *, int, int, int) { return 1; }
STANDIN void update_help() {}
STANDIN void draw_help() {}
STANDIN void update_scores() {}
STANDIN void draw_scores() {}
STANDIN void show_credits() {}

STANDIN Thisc *make_hisc_table() { return nullptr; }
STANDIN void destroy_hisc_table(Thisc *) {}
STANDIN void reset_hisc_table(Thisc *, const char *, int, int) {}
STANDIN int qualify_hisc_table(Thisc *, Thisc) { return 0; }
STANDIN void enter_hisc_table(Thisc *, Thisc) {}
STANDIN void sort_hisc_table(Thisc *) {}
STANDIN void draw_hisc_table(Thisc *, BITMAP *, FONT *, int, int, int) {}
// The checksum is 0 whatever the table holds.
STANDIN uint32_t generate_checksum(Thisc *) { return 0; }
STANDIN int load_hisc_table(Thisc *, PACKFILE *) { return 0; }
STANDIN void save_hisc_table(Thisc *, PACKFILE *) {}

STANDIN void init_soundbox() {}
STANDIN void play_music(int, int) {}
STANDIN void poll_music() {}
STANDIN void stop_music() {}
STANDIN void set_music_volume(double) {}
