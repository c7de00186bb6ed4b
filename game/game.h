// Globals and services of the game's main unit, shared by its files.
#ifndef GAME_H
#define GAME_H

#include <allegro.h>
#include <atomic>
#include <list>

#include "hisc.h"
#include "soundbox.h"

class ISortable;
class CActor;
class CMap;

#define GAME_TITLE   "Quillmoor2X"
#define GAME_VERSION "1.1-3"

// Start-up and shut-down.
extern int init_ok;
extern BITMAP *swap_screen;
extern BITMAP *bar_screen;
extern Thisc *hiscores;
extern DATAFILE *gfx;
extern DATAFILE *sfx;
extern COLOR_MAP dark_map;
extern COLOR_MAP trans_map;
extern int title_data[2];
extern int sound_box[10];
extern int sound_volume;
extern int window;

int init_game();
void uninit_game();
void progress(int);

// The compiled-in loading image (load.cpp).
extern DATAFILE data[];

// Main loop and tick timers. Shared with the timer thread.
extern std::atomic<int> cycle_count;
extern std::atomic<int> game_count;
extern std::atomic<int> frame_count;
extern std::atomic<int> logic_count;
extern std::atomic<int> fps;
extern std::atomic<int> lps;
extern int game_state;

void run();
void cycle_counter();
void fps_counter();
void blit_to_screen(BITMAP *bmp);
void wait(int seconds);

// Log file.
void log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Game data file.
int load_game_data();
void save_game_data();

// The world.
extern std::list<ISortable *> actors;
extern std::list<ISortable *> items;
extern CActor *player;
extern CMap *gameMap;
extern const char *levelNames[11];

void play_sound(int id, int x, int y);
void new_level();
void start_level();  // the level start, the last stage of new_level
void clean_up_game();

// Play state.
extern int score;
extern int level;
extern int show_level_name;
extern int game_is_paused;
extern int show_map;
extern int brain_time;
extern int brain_level;
extern int game_over;
extern int level_complete;
extern int bonus;
extern int tick_count;
extern int zombie_count;
extern int actor_count;
extern int ok_to_cheat;
extern int i_am_a_cheat;

void update_game();
void draw_game();
void draw_map();
void textoutline(BITMAP *bmp, FONT *font, const char *text, int x, int y, int colour);
void textwave(BITMAP *bmp, FONT *font, const char *text, int x, int y, int amplitude, int centre);

// Screens.
void update_title();
void draw_title();
void new_game();
void draw_menu_backdrop();
int get_string(BITMAP *target, char *name, int max, FONT *font, int x, int y, int colour);
void update_help();
void draw_help();
void update_scores();
void draw_scores();
void show_credits();

#endif
