// Makes the game's data from nothing but this program:
//
//   qm_makedata OUTDIR
//       writes every palette, picture, font sheet, sample and the music
//       module as files, for Allegro's dat tool to pack.
//   qm_makedata --sheet GFX.DAT PASSWORD OUT.PNG
//       draws every object of a packed graphics datafile in both palettes
//       into one picture for review.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "art.h"

// Defined in data/sheet.cpp. It returns 0 once the picture is written, or 1 when the datafile
// cannot be loaded or the PNG cannot be written.
int write_contact_sheet(const char *dat, const char *password, const char *png);

namespace {

// make_all fills these with make_palettes. day is also the default palette that picture() embeds
// in each PCX.
PALETTE day, night;
// Counts failed writes instead of stopping at the first one, so every file is still attempted.
// make_all turns any nonzero count into exit status 1.
int failures = 0;

void check(bool ok, const std::string &what) {
  if (!ok) {
    std::fprintf(stderr, "qm_makedata: cannot write %s\n", what.c_str());
    failures++;
  }
}

// Takes ownership of b and destroys it whether or not the save worked. A null bitmap counts as a
// failure. Every call except the loading picture embeds the day palette, so make_palettes must
// have run first.
void picture(const std::string &dir, const char *name, BITMAP *b, const RGB *pal = day) {
  std::string path = dir + "/" + name;
  check(b && save_pcx(path.c_str(), b, pal) == 0, path);
  if (b) destroy_bitmap(b);
}

// A palette is packed as it lies in memory: 256 times red, green, blue
// (0 to 63) and a 0 byte.
void palette(const std::string &dir, const char *name, const RGB *pal) {
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  for (int i = 0; ok && i < 256; i++) {
    const unsigned char e[4] = {pal[i].r, pal[i].g, pal[i].b, 0};
    ok = std::fwrite(e, 1, 4, f) == 4;
  }
  // fclose sits before ok in the && chain, so an opened file is still closed when one of the 256
  // four-byte writes failed.
  check(f && std::fclose(f) == 0 && ok, path);
}

void sample(const std::string &dir, const char *name, const Wave &w) {
  std::string path = dir + "/" + name;
  check(write_wav(path, w), path);
}

// The contact sheet reads gfx[0] and gfx[4] as the day and night palettes, gfx[7] as its caption
// font, and gfx[14] and gfx[15] as floor and walls, which matches the numbers in these names.
int make_all(const std::string &dir) {
  // Must come before the first picture() call, because the PCX files take their palette from day.
  make_palettes(day, night);
  palette(dir, "00_day_palette.rgb", day);
  picture(dir, "01_bar_light.pcx", make_bar(true));
  picture(dir, "02_bar_zombie.pcx", make_bar(false));
  picture(dir, "03_icon_brain.pcx", make_brain_icon());
  palette(dir, "04_night_palette.rgb", night);
  picture(dir, "05_icon_super_brain.pcx", make_super_icon());
  picture(dir, "06_menu_font.pcx", make_menu_font());
  picture(dir, "07_small_font.pcx", make_small_font());
  picture(dir, "08_hud_font.pcx", make_hud_font());
  picture(dir, "09_human.pcx", make_actor_sheet(Figure::HUMAN));
  picture(dir, "10_items.pcx", make_item_strip());
  picture(dir, "11_logo.pcx", make_logo());
  picture(dir, "12_player.pcx", make_actor_sheet(Figure::PLAYER));
  picture(dir, "13_bottom_strip.pcx", make_bottom_strip());
  picture(dir, "14_floor.pcx", make_floor_sheet());
  picture(dir, "15_walls.pcx", make_wall_sheet());
  picture(dir, "16_zombie.pcx", make_actor_sheet(Figure::ZOMBIE));
  picture(dir, "17_zombie_player.pcx", make_actor_sheet(Figure::ZOMBIE_PLAYER));
  picture(dir, "18_icon_zombie.pcx", make_zombie_icon());

  // The loading picture has its own grey ramp instead of day. The ramp is embedded in its PCX and
  // also written as a separate palette file.
  PALETTE grey;
  make_loading_palette(grey);
  picture(dir, "loading.pcx", make_loading_picture(), grey);
  palette(dir, "loading_pal.rgb", grey);

  sample(dir, "01_groan.wav", make_groan());
  sample(dir, "02_throw.wav", make_throw());
  sample(dir, "03_game_over.wav", make_game_over());
  sample(dir, "04_high_score.wav", make_high_score());
  sample(dir, "05_level_complete.wav", make_level_complete());
  sample(dir, "06_contact.wav", make_contact());
  sample(dir, "07_brain_hit.wav", make_brain_hit());

  // The whole module is built in memory and then written with one fwrite.
  std::vector<uint8_t> mod = make_module();
  std::string path = dir + "/00_music.mod";
  FILE *f = std::fopen(path.c_str(), "wb");
  check(f && std::fwrite(mod.data(), 1, mod.size(), f) == mod.size() && std::fclose(f) == 0,
        path);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  // SYSTEM_NONE starts Allegro without a screen, which is enough for bitmaps, PCX saving and
  // datafile loading.
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    std::fprintf(stderr, "qm_makedata: %s\n", allegro_error);
    return 1;
  }
  // Eight-bit depth with no colour conversion keeps palette indices unchanged when bitmaps are
  // saved and when the packed pictures are loaded back for the sheet.
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  if (argc == 5 && std::strcmp(argv[1], "--sheet") == 0)
    return write_contact_sheet(argv[2], argv[3], argv[4]);
  if (argc == 2) return make_all(argv[1]);
  std::fprintf(stderr, "usage: %s OUTDIR | --sheet GFX.DAT PASSWORD OUT.PNG\n", argv[0]);
  // Bad arguments give exit status 2, apart from the 1 that a failed write or load gives.
  return 2;
}
