// The measured pieces of the game, shared by the instruction counter and the
// wall-clock benchmarks. Each bench_* function is one measured region; the
// counter runs under callgrind with collection toggled on these names only.
#ifndef BENCH_SCENE_H
#define BENCH_SCENE_H

// Steps per play scene: the counts and the clock both measure the same
// sequence of steps from the same seed.
const int SCENE_STEPS = 50;

// Headless console, working folder with the game's data/ beside it.
void bench_environment(const char *run_dir);

// The game's own start-up, then the two timer callbacks removed so that
// nothing changes the world between the measured steps.
void start_game_quietly();

// Level 11 arranged for the heaviest frame: the camera over the most
// figures, brains in flight, the overview map held on.
void build_worst_scene();
// Level 1 as it starts, the banner gone.
void build_plain_scene();
// Figures other than the player inside the camera's view.
int figures_in_camera();

// Set when the module ended inside the measured second.
extern bool music_rendered_short;
// Set when the LCD had changed at the measured look.
extern bool lcd_look_changed;

extern "C" {
// Power-on start-up to the first title frame.
int bench_startup();
// One play step and one frame.
void bench_worst_step();
void bench_plain_step();
// Renders one second of the music module as the music box does; the
// renderer is made before and freed after.
void music_begin();
void bench_music_second();
void music_end();
// The whole 320x240 screen filled and copied by the blitter, and the same
// on a memory bitmap by the library's software routines.
void bench_fill_accelerated();
void bench_copy_accelerated();
void bench_fill_software();
void bench_copy_software();
// The console window's look for a change at an LCD that has not changed
// (what it does 60 times a second on an idle title), after lcd_begin has
// taken the LCD once; and the picture it then makes of the LCD.
void lcd_begin();
void bench_lcd_look();
void bench_lcd_picture();
}

#endif
