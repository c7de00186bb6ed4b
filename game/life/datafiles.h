// The game's two datafiles: read once, checked, and loaded from the bytes
// read.
#ifndef DATAFILES_H
#define DATAFILES_H

#include <allegro.h>

// The kind (DAT_ type) of each object the game uses, by index.
struct DatafileKinds {
  const int *types;
  int count;
};
extern const DatafileKinds GFX_OBJECTS;
extern const DatafileKinds SFX_OBJECTS;

// Reads NAME under the current packfile password. A file that does not hold
// together (every count, property and chunk complete), whose objects at the
// indices of KINDS are of other kinds or missing, or one of whose objects
// the library or the game cannot use safely, is refused: NULL, nothing
// kept. What must fit: a palette of 256 entries; a bitmap's pixels in its
// bytes and its memory in an int; a font of the current form with at least
// one range, all of one kind, every glyph complete; a sample of 8 or 16
// bits, at least one sample long, all its bytes there; a module not tagged
// "FLT8". Kinds whose loaders are not looked at (MIDI, RLE and compiled
// sprites) are refused. Otherwise the file as the library's load_datafile
// loads it.
DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds);

#endif
