// Puts other bytes in one object of a datafile of the game, packed again
// under the datafile password:
//   qm_edit_datafile FILE INDEX BYTES_FILE
// FILE is rewritten in place with object INDEX holding the bytes of
// BYTES_FILE.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "../life/datafile_edit.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FILE INDEX BYTES_FILE\n", argv[0]);
    return 2;
  }
  std::vector<RawObject> objects = read_objects(argv[1], QUILLMOOR_DATA_PASSWORD);
  const size_t index = strtoul(argv[2], nullptr, 10);
  FILE *f = fopen(argv[3], "rb");
  if (objects.empty() || index >= objects.size() || !f) {
    fprintf(stderr, "%s: cannot read %s or %s, or no object %s\n", argv[0], argv[1], argv[3], argv[2]);
    return 1;
  }
  objects[index].data.clear();
  int c;
  while ((c = fgetc(f)) != EOF) objects[index].data.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return write_objects(argv[1], QUILLMOOR_DATA_PASSWORD, objects) ? 0 : 1;
}
