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
// together (every count, property and chunk complete), or whose objects at
// the indices of KINDS are of other kinds or missing, is refused: NULL,
// nothing kept. Otherwise the file as the library's load_datafile loads it.
DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds);

#endif
