// The two colour tables of the game view. The library finds each entry by a
// walk over the whole palette; here the palette is kept ordered by green and
// red, searched outward from the wanted green (and within a green from the
// wanted red) and left as soon as the difference so far is larger than the
// best distance found, with the previous answer nearby as the first
// candidate; each colour is searched once. The distance and the tie rule are
// the library's, so every byte is the same.
#include "colour_tables.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The library's distance: 30^2 per squared step of red, 59^2 of green, 11^2
// of blue, each difference taken modulo 128, where 64 counts nothing. Index
// 0 is only ever the answer for the mask pink (63, 0, 63); of equal
// distances the lowest index wins.
const int RED = 30 * 30, GREEN = 59 * 59, BLUE = 11 * 11;

int wrapped_square(int d) {
  d &= 127;
  if (d == 64) return 0;
  if (d > 64) d = 128 - d;
  return d * d;
}

class NearestColour {
 public:
  explicit NearestColour(const RGB *pal)
      : pal_(pal), answer_(new unsigned char[1 << 18]), known_((1 << 18) / 32) {
    for (int d = 0; d < 128; d++) {
      sq_[d] = wrapped_square(d);
    }
    for (int d = -63; d <= 63; d++) {
      red_[d + 63] = RED * d * d;
      blue_[d + 63] = BLUE * d * d;
    }
    // Entries 1-255 with every component within 0-63, by green, then red,
    // then index.
    std::vector<int> at(64 * 64 + 1, 0);
    n_odd_ = 0;
    for (int i = 1; i < PAL_SIZE; i++) {
      if (in_range(pal[i].r, pal[i].g, pal[i].b))
        at[pal[i].g << 6 | pal[i].r]++;
      else
        odd_[n_odd_++] = i;
    }
    for (int key = 0, sum = 0; key <= 64 * 64; key++) {
      const int n = at[key];
      at[key] = start_[key] = static_cast<short>(sum);
      sum += n;
    }
    for (int i = 1; i < PAL_SIZE; i++) {
      if (!in_range(pal[i].r, pal[i].g, pal[i].b)) continue;
      const int j = at[pal[i].g << 6 | pal[i].r]++;
      index_[j] = i;
      red_of_[j] = pal[i].r;
      blue_of_[j] = pal[i].b;
    }
  }

  // The entry nearest to (r, g, b); guess, when above 0, is an entry that
  // is likely near and only speeds the search up. Each colour within 0-63
  // is searched once and remembered.
  int find(int r, int g, int b, int guess) {
    if (!in_range(r, g, b) || (r == 63 && g == 0 && b == 63)) return scan(r, g, b);
    const int key = r << 12 | g << 6 | b;
    if (known_[key >> 5] & (1u << (key & 31))) return answer_[key];
    const int found = search(r, g, b, guess);
    known_[key >> 5] |= 1u << (key & 31);
    answer_[key] = static_cast<unsigned char>(found);
    return found;
  }

 private:
  int search(int r, int g, int b, int guess) const {
    int best = INT_MAX, best_i = PAL_SIZE;
    if (guess > 0) {
      best = distance(guess, r, g, b);
      best_i = guess;
    }
    for (int o = 0; o < n_odd_; o++) {
      const int i = odd_[o], d = distance(i, r, g, b);
      if (d < best || (d == best && i < best_i)) best = d, best_i = i;
    }
    const int *red = red_ + 63 - r, *blue = blue_ + 63 - b;
    for (int k = 0; k < 64; k++) {
      const int dg = GREEN * k * k;
      if (dg > best) break;
      for (int side = 0; side < (k ? 2 : 1); side++) {
        const int v = side ? g + k : g - k;
        if (v < 0 || v > 63) continue;
        // Out from the wanted red, each way until red alone is too far.
        const int from = start_[v << 6 | r];
        for (int j = from, end = start_[(v + 1) << 6]; j < end; j++) {
          const int dr = dg + red[red_of_[j]];
          if (dr > best) break;
          const int d = dr + blue[blue_of_[j]];
          if (d < best || (d == best && index_[j] < best_i)) best = d, best_i = index_[j];
        }
        for (int j = from - 1, begin = start_[v << 6]; j >= begin; j--) {
          const int dr = dg + red[red_of_[j]];
          if (dr > best) break;
          const int d = dr + blue[blue_of_[j]];
          if (d < best || (d == best && index_[j] < best_i)) best = d, best_i = index_[j];
        }
      }
    }
    return best_i;
  }

  static bool in_range(int r, int g, int b) {
    return unsigned(r) < 64 && unsigned(g) < 64 && unsigned(b) < 64;
  }

  int distance(int i, int r, int g, int b) const {
    return GREEN * sq_[(pal_[i].g - g) & 127] + RED * sq_[(pal_[i].r - r) & 127] +
           BLUE * sq_[(pal_[i].b - b) & 127];
  }

  // The whole palette in index order, for what the ordered search leaves.
  int scan(int r, int g, int b) const {
    int best = INT_MAX, best_i = 0;
    for (int i = (r == 63 && g == 0 && b == 63) ? 0 : 1; i < PAL_SIZE; i++) {
      const int d = distance(i, r, g, b);
      if (d < best) best = d, best_i = i;
    }
    return best_i;
  }

  const RGB *pal_;
  int sq_[128];
  int red_[127], blue_[127];
  // Where the entries of green g and red r or more begin: start_[g << 6 | r].
  short start_[64 * 64 + 1];
  unsigned char index_[PAL_SIZE - 1], red_of_[PAL_SIZE - 1], blue_of_[PAL_SIZE - 1];
  unsigned char odd_[PAL_SIZE - 1];
  int n_odd_;
  // What find has answered, by red << 12 | green << 6 | blue.
  std::unique_ptr<unsigned char[]> answer_;
  std::vector<uint32_t> known_;
};

}  // namespace

void make_light_table(COLOR_MAP *table, const RGB *pal, int r, int g, int b, void (*callback)(int pos)) {
  // Row x mixes the wanted colour with every entry at x / 255 of the way
  // from (r, g, b) to the entry; each row is handed to the callback when
  // done. The last row is the palette itself.
  if (rgb_map) {
    for (int x = 0; x < PAL_SIZE - 1; x++) {
      const uint32_t t1 = uint32_t(x) * 0x010101u, t2 = 0xFFFFFFu - t1;
      const uint32_t r1 = (1u << 24) + uint32_t(r) * t2;
      const uint32_t g1 = (1u << 24) + uint32_t(g) * t2;
      const uint32_t b1 = (1u << 24) + uint32_t(b) * t2;
      for (int y = 0; y < PAL_SIZE; y++) {
        const uint32_t r2 = (r1 + uint32_t(pal[y].r) * t1) >> 25;
        const uint32_t g2 = (g1 + uint32_t(pal[y].g) * t1) >> 25;
        const uint32_t b2 = (b1 + uint32_t(pal[y].b) * t1) >> 25;
        table->data[x][y] = rgb_map->data[r2][g2][b2];
      }
      if (callback) callback(x);
    }
  } else {
    NearestColour nearest(pal);
    // Each column keeps the colour it last wanted and its answer: down a
    // column the wanted colour changes by small steps, often not at all.
    uint32_t last_key[PAL_SIZE];
    int last[PAL_SIZE];
    for (int y = 0; y < PAL_SIZE; y++) {
      last_key[y] = UINT32_MAX;
      last[y] = 0;
    }
    for (int x = 0; x < PAL_SIZE - 1; x++) {
      const uint32_t t1 = uint32_t(x) * 0x010101u, t2 = 0xFFFFFFu - t1;
      for (int y = 0; y < PAL_SIZE; y++) {
        const uint32_t r2 = ((1u << 23) + uint32_t(r) * t2 + uint32_t(pal[y].r) * t1) >> 24;
        const uint32_t g2 = ((1u << 23) + uint32_t(g) * t2 + uint32_t(pal[y].g) * t1) >> 24;
        const uint32_t b2 = ((1u << 23) + uint32_t(b) * t2 + uint32_t(pal[y].b) * t1) >> 24;
        const uint32_t key = r2 << 16 | g2 << 8 | b2;
        if (key != last_key[y]) {
          last[y] = nearest.find(int(r2), int(g2), int(b2), last[y]);
          last_key[y] = key;
        }
        table->data[x][y] = static_cast<unsigned char>(last[y]);
      }
      if (callback) callback(x);
    }
  }
  for (int y = 0; y < PAL_SIZE; y++) table->data[PAL_SIZE - 1][y] = static_cast<unsigned char>(y);
}

void make_trans_table(COLOR_MAP *table, const RGB *pal, int r, int g, int b, void (*callback)(int pos)) {
  if (rgb_map) {
    create_trans_table(table, pal, r, g, b, callback);
    return;
  }
  // Solidities of 0-255 on a scale of 256.
  if (r > 128) r++;
  if (g > 128) g++;
  if (b > 128) b++;
  int dest[PAL_SIZE][3];
  for (int y = 0; y < PAL_SIZE; y++) {
    dest[y][0] = pal[y].r * (256 - r) + 127;
    dest[y][1] = pal[y].g * (256 - g) + 127;
    dest[y][2] = pal[y].b * (256 - b) + 127;
  }
  NearestColour nearest(pal);
  for (int x = 1; x < PAL_SIZE; x++) {
    const int sr = pal[x].r * r, sg = pal[x].g * g, sb = pal[x].b * b;
    unsigned char *row = table->data[x];
    const unsigned char *above = table->data[x - 1];
    for (int y = 0; y < PAL_SIZE; y++) {
      const int guess = x > 1 ? above[y] : 0;
      row[y] = static_cast<unsigned char>(
          nearest.find((sr + dest[y][0]) >> 8, (sg + dest[y][1]) >> 8, (sb + dest[y][2]) >> 8, guess));
    }
    if (callback) callback(x - 1);
  }
  for (int y = 0; y < PAL_SIZE; y++) {
    table->data[0][y] = static_cast<unsigned char>(y);
    table->data[y][y] = static_cast<unsigned char>(y);
  }
  if (callback) callback(PAL_SIZE - 1);
}
