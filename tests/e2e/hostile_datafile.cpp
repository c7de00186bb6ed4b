// Adds an object made to cost far more to load than it takes on disk after
// the objects of a datafile of the game, packed again under the datafile
// password:
//   qm_hostile_datafile FILE KIND
// KIND: bitmap (20000x20000), sample (400 M samples), objects (a datafile
// of 10 million), properties (an object of a million), empty (a datafile
// of no objects whose chunk unpacks to 2^31 - 1 bytes, inside 3 packed
// datafiles).
#include <stdio.h>
#include <string.h>

#include <vector>

#include "../life/hostile_datafiles.h"

int main(int argc, char **argv) {
  using namespace hostile;
  if (argc != 3) {
    fprintf(stderr, "usage: %s FILE bitmap|sample|objects|properties|empty\n", argv[0]);
    return 2;
  }
  std::vector<RawObject> objects = read_objects(argv[1], QUILLMOOR_DATA_PASSWORD);
  const char *kind = argv[2];
  if (objects.empty()) {
    fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  if (!strcmp(kind, "bitmap")) objects.push_back(bitmap_bomb());
  else if (!strcmp(kind, "sample")) objects.push_back(sample_bomb());
  else if (!strcmp(kind, "objects")) objects.push_back(many_objects(10000000));
  else if (!strcmp(kind, "properties")) objects.push_back(many_properties(1000000));
  else if (!strcmp(kind, "empty")) objects.push_back(empty_datafile(0x7fffffff, 3));
  else {
    fprintf(stderr, "%s: no kind %s\n", argv[0], kind);
    return 2;
  }
  return write_objects(argv[1], QUILLMOOR_DATA_PASSWORD, objects) ? 0 : 1;
}
