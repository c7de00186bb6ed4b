// What the play tests share: the library set up without hardware, a small
// graphics datafile of plain colours, recorded calls of the services play
// uses, a scripted random generator, a test joystick, and a world built in
// memory.
#ifndef PLAY_SUPPORT_H
#define PLAY_SUPPORT_H

#include "CActor.h"
#include "CItem.h"
#include "CMap.h"
#include "controls.h"
#include "game.h"
#include "recorder.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Colours of the fake graphics and colour tables.
enum {
  BAR1 = 41,        // gfx[1]
  BAR2 = 42,        // gfx[2]
  ICON3 = 43,       // gfx[3]
  ICON5 = 45,       // gfx[5]
  ICON18 = 58,      // gfx[18]
  HUMAN_SHEET = 69,     // gfx[9]
  ITEM_STRIP = 70,      // gfx[10], + frame
  PLAYER_SHEET = 82,    // gfx[12]
  FLOOR = 84,           // gfx[14]
  WALL = 85,            // gfx[15]
  ZOMBIE_SHEET = 86,    // gfx[16]
  ZOMBIE_PLAYER_SHEET = 87,  // gfx[17]
  DARK = 200,       // dark_map's mix of the band colour 100 with anything
  SHADOW = 201,     // dark_map's mix of the shadow colour 150 with anything
  MAP_WALL = 202,   // trans_map's mix of the overview's wall colour 2
  MAP_FLOOR = 205,  // trans_map's mix of the overview's floor colour 5
};

// Calls play made, in order: the shared recorder's events and "get_string".
struct Record : Recorder {
  int joy_polls = 0;   // poll_joystick
  std::function<void(int)> on_joy_poll;  // runs inside poll_joystick
  std::function<void()> on_get_string;
  std::vector<int> get_string_args;      // max, x, y, colour
  const char *name_to_enter = "ZED";

  void clear() { *this = Record(); }
};
extern Record rec;

// The random generator: numbers queued here come first, then a fixed
// sequence of our own. draws counts every call.
struct Rand {
  std::deque<int> queued;
  long draws = 0;
};
extern Rand rnd;

BITMAP *sheet(int n);
FONT *hud_font();

// Joystick 0 and the keyboard.
enum { BUTTON_B = 0, BUTTON_X = 1, BUTTON_A = 3, BUTTON_L = 5 };

// Puts every global of play back to the values of a fresh level.
void reset_play();

// A level's world: a w x h map of open floor inside its border walls, and
// the player at (100, 100).
void make_world(int w = 20, int h = 15);
CActor *add_actor(CActor::EActorType type, double x, double y);
CItem *add_item(CItem::EItemType type, double x, double y);
int count_items(CItem::EItemType type);

// The rows of column x of the frame that hold colour c, as a first and
// last row; {-1, -1} when none does.
std::pair<int, int> rows_of(BITMAP *bmp, int x, int c);

#endif
