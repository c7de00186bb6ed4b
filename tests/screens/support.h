// What the screen tests share: the library set up without hardware, a small
// graphics datafile, recorded calls of the services the screens use, input
// helpers and picture checks.
#ifndef SCREENS_SUPPORT_H
#define SCREENS_SUPPORT_H

#include "controls.h"
#include "game.h"
#include "recorder.h"

#include <functional>
#include <string>
#include <vector>

// Colours of the fake graphics.
enum {
  BACKDROP = 1,
  LOGO_COLOUR = 11,
  PLAYER_COLOUR = 12,
  STRIP_COLOUR = 13,
  ICON_COLOUR = 20,  // + frame number
};

// Calls the screens made, in order: the shared recorder's events and
// "wait 1", "new_level".
struct Record : Recorder {
  int presents = 0;
  std::function<void()> on_present;        // runs inside blit_to_screen
  std::function<void()> on_hisc;           // runs inside draw_hisc_table
  std::vector<int> hisc_args;              // x, y, colour of the last table drawn
  void *hisc_table = nullptr, *hisc_bitmap = nullptr, *hisc_font = nullptr;

  void clear() { *this = Record(); }
};
extern Record rec;

FONT *menu_font();

// Input: joystick 0 and the keyboard.
void type_key(int scancode, int c = 0);

// Puts every global the screens touch back to start-up values.
void reset_screens();

// Whether text in the font, fg on bg, stands with its top-left at (x, y).
bool shows_text(BITMAP *bmp, FONT *f, const char *text, int x, int y, int fg = -1, int bg = -1);
bool shows_centred(BITMAP *bmp, FONT *f, const char *text, int cx, int y, int fg = -1, int bg = -1);

#endif
