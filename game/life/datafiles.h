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

// What the loads of the game's datafiles may hold together: the bytes read
// and kept while a file loads, and the objects made from them. The handheld
// leaves a program some 23 MB.
const long LOAD_BUDGET = 16L << 20;
struct DatafileBudget {
  long bytes = LOAD_BUDGET;
};

// Reads NAME, a regular file (a link to one too), under the current packfile
// password. A file that does not hold together (every count, property and
// chunk complete), that holds more than BUDGET has left, more than 65536
// objects or properties, or a chunk that claims more than LOAD_BUDGET, is
// refused; so is one whose objects at the indices of KINDS are of other
// kinds or missing, or one of whose objects its loader cannot make safely.
// Refused: NULL, nothing kept. What a loader needs: all the bytes it reads;
// a bitmap of 8, 15, 16, 24 or 32 bits that the library converts to the
// current depth, whose memory fits an int; a font of any form (of the
// current one, with at least one range, all of one kind); a run-length
// sprite whose runs end every row within its bytes and its size, and at
// other depths than 8 hold no count the drawing takes for a row's end; a
// module not tagged "FLT8". At the indices of KINDS the game needs as well
// a palette of 256 entries and a sample of 8 or 16 bits, at least one
// sample long.
// Otherwise the file as the library's load_datafile loads it; what it holds
// is taken from BUDGET.
DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds, DatafileBudget &budget);
// The same on a budget of its own.
DATAFILE *load_checked_datafile(const char *name, const DatafileKinds &kinds);

#endif
