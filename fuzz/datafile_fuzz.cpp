// Any bytes as a datafile for the start-up's check and loader. The first
// byte says how the rest is taken:
//   bits 0-1: the kinds asked for: 1 the graphics file's, 2 the sound
//             file's, else none (any objects);
//   bit 2:    set: the bytes are the file as it stands on disk; clear: they
//             are the datafile's plain contents, which the target writes
//             out under the password as the library writes an unpacked file.
// Whatever loads is then used as the game and the libraries use it: every
// palette entry read, every picture drawn, every font's text drawn, every
// sample's data read, the module started at order 0 and rendered as the
// music box's first polls render it. At the indices the game does not read,
// objects are used as far as what their loaders made allows: a palette's
// bytes, a MIDI object's tracks, a compiled sprite drawn; run-length sprites
// are only unloaded. Nothing may fault, leak or hang.
#include <aldumb.h>
#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "datafiles.h"
#include "soundbox.h"

namespace {

const char *const PASSWORD = QUILLMOOR_DATA_PASSWORD;
const int MODULE = DAT_ID('M', 'O', 'D', ' ');

BITMAP *page = nullptr;
// The file in a scratch folder of our own, by its full name: the working
// folder stays as it was, for the names the fuzzer is given.
char scratch[] = "/tmp/qm_datafile_fuzz_XXXXXX";
char file_name[sizeof scratch + 16];
volatile unsigned sink;

void remove_scratch() {
  remove(file_name);
  rmdir(scratch);
}

void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "datafile_fuzz: %s\n", what);
    abort();
  }
}

void write_file(const uint8_t *data, size_t size, bool as_is) {
  if (as_is) {
    FILE *f = fopen(file_name, "wb");
    check(f != nullptr, "cannot write the file");
    if (size) check(fwrite(data, 1, size, f) == size, "short write of the file");
    check(fclose(f) == 0, "cannot close the file");
    return;
  }
  packfile_password(PASSWORD);
  PACKFILE *f = pack_fopen(file_name, F_WRITE_NOPACK);
  packfile_password(nullptr);
  check(f != nullptr, "cannot write the file");
  if (size) check(pack_fwrite(data, long(size), f) == long(size), "short write of the file");
  check(pack_fclose(f) == 0, "cannot close the file");
}

const char TEXT[] = "Quillmoor 0123456789 !?.,:-_ abcxyz ABCXYZ \xc3\xa9";

// USED: how many of the first objects the game reads.
void use(const DATAFILE *dat, int used) {
  for (int i = 0; dat[i].type != DAT_END; i++) {
    const DATAFILE &d = dat[i];
    const bool read = i < used;
    check(d.dat != nullptr, "an object without its data");
    if (d.type == DAT_FILE) {
      use(static_cast<const DATAFILE *>(d.dat), 0);
    } else if (d.type == DAT_PALETTE) {
      const unsigned char *p = static_cast<const unsigned char *>(d.dat);
      const long bytes = read ? long(sizeof(PALETTE)) : d.size;
      for (long c = 0; c < bytes; c++) sink += p[c];
    } else if (d.type == DAT_MIDI) {
      const MIDI *m = static_cast<const MIDI *>(d.dat);
      for (int t = 0; t < MIDI_TRACKS; t++)
        for (int k = 0; k < m->track[t].len; k += 61) sink += m->track[t].data[k];
    } else if (d.type == DAT_C_SPRITE || d.type == DAT_XC_SPRITE) {
      draw_compiled_sprite(page, static_cast<const COMPILED_SPRITE *>(d.dat), 3, 5);
    } else if (d.type == DAT_BITMAP) {
      BITMAP *b = static_cast<BITMAP *>(d.dat);
      blit(b, page, 0, 0, 0, 0, b->w, b->h);
      masked_blit(b, page, b->w / 2, 0, 3, 5, 16, 64);
      draw_sprite(page, b, -b->w / 2, 100);
      stretch_blit(b, page, 0, 0, b->w, b->h, 0, 0, 40, 30);
    } else if (d.type == DAT_FONT) {
      FONT *f = static_cast<FONT *>(d.dat);
      sink += text_length(f, TEXT) + text_height(f);
      textout_ex(page, f, TEXT, 2, 2, -1, -1);
      textprintf_ex(page, f, 10, 40, 255, 0, "%-20s%6d", "Pekka", 400000);
      textout_centre_ex(page, f, "PLAY", 160, 120, 1, -1);
    } else if (d.type == DAT_SAMPLE) {
      const SAMPLE *s = static_cast<const SAMPLE *>(d.dat);
      if (read) check(s->len >= 1 && (s->bits == 8 || s->bits == 16), "a sample the mixer cannot take");
      // As the loader made it: bytes at 8 bits, words at any other.
      const unsigned long bytes = s->len * (s->bits == 8 ? 1 : 2) * (s->stereo ? 2 : 1);
      for (unsigned long k = 0; k < bytes; k += 61) sink += static_cast<const unsigned char *>(s->data)[k];
      if (bytes) sink += static_cast<const unsigned char *>(s->data)[bytes - 1];
    } else if (d.type == MODULE) {
      DUH_SIGRENDERER *sr = dumb_it_start_at_order(static_cast<DUH *>(d.dat), 2, 0);
      if (!sr) continue;
      static short out[2 * 4096];
      for (int poll = 0; poll < 3; poll++) duh_render(sr, 16, 0, 0.5f, 65536.0f / 44100, 4096, out);
      duh_end_sigrenderer(sr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  check(install_allegro(SYSTEM_NONE, &errno, atexit) == 0, "cannot install the library");
  set_color_depth(8);
  init_soundbox();  // the module kind, registered as the game registers it
  page = create_bitmap(320, 240);
  check(page != nullptr, "cannot make a bitmap");
  check(mkdtemp(scratch) != nullptr, "cannot make the scratch folder");
  snprintf(file_name, sizeof file_name, "%s/fuzz.dat", scratch);
  atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int kinds_asked = data[0] & 3;
  write_file(data + 1, size - 1, data[0] & 4);
  static const DatafileKinds any = {nullptr, 0};
  const DatafileKinds &kinds = kinds_asked == 1 ? GFX_OBJECTS : kinds_asked == 2 ? SFX_OBJECTS : any;
  packfile_password(PASSWORD);
  DATAFILE *dat = load_checked_datafile(file_name, kinds);
  packfile_password(nullptr);
  if (!dat) return 0;
  for (int i = 0; i < kinds.count; i++) check(dat[i].type == kinds.types[i], "an object of the wrong kind");
  use(dat, kinds.count);
  unload_datafile(dat);
  return 0;
}
