// masked_blit of one 16-pixel-wide frame from the top of a sprite sheet, for
// plain 8-bit memory bitmaps, with what the library's own masked blit gives:
// its clipping, and every pixel but colour 0 copied. Which rows of a frame
// hold colour 0 is worked out once, when the sheet's rows are kept: a row
// without it is copied whole, a row of nothing else is passed over, only the
// mixed rows go pixel by pixel.
#ifndef FRAME_BLIT_H
#define FRAME_BLIT_H

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace frame_blit {

inline bool plain_memory_8(BITMAP *b) {
  return b->vtable == &__linear_vtable8 && is_memory_bitmap(b);
}

// Whether b's clip is on and is the whole of b.
inline bool clipped_to_itself(BITMAP *b) {
  return b->clip && b->cl == 0 && b->ct == 0 && b->cr == b->w && b->cb == b->h;
}

// The rows of one 16-pixel frame, from the top of its sheet down to at most
// 64 rows.
struct FrameRows {
  enum { EMPTY = 0, MIXED = 1, FULL = 2 };
  int rows;        // the rows described
  uint64_t full;   // bit y: row y has no pixel of colour 0
  uint64_t empty;  // bit y: row y is colour 0 only
  int first, last;  // the rows from first to last - 1 hold all that are not empty
  unsigned char kind[64];  // row y: EMPTY, MIXED or FULL
};

// The rows of every whole frame of a sprite sheet, frame f at sheet
// x = 16 f, made from the sheet as it is when this is made.
class SheetRows {
 public:
  explicit SheetRows(BITMAP *sheet);
  BITMAP *sheet() const { return sheet_; }
  // The frame at sheet x = sx, or null when no whole frame starts there.
  const FrameRows *at(int sx) const {
    return sx >= 0 && (sx & 15) == 0 && size_t(sx >> 4) < frames_.size() ? &frames_[size_t(sx >> 4)]
                                                                          : nullptr;
  }

 private:
  BITMAP *sheet_;
  std::vector<FrameRows> frames_;
};

// The sheets whose rows are kept: made when a sheet is kept, let go when it
// is dropped, which must come before the sheet is freed. A sheet not kept
// is drawn by the library's masked blit.
void keep_rows(BITMAP *sheet);
// Keeps the rows of every plain 8-bit bitmap of a datafile.
void keep_rows_of(DATAFILE *dat);
void drop_rows(BITMAP *sheet);
void drop_all_rows();
// The kept rows of the frame at sheet x = sx, or null: a walk over the kept
// sheets.
const FrameRows *kept_rows(BITMAP *sheet, int sx);
// The kept rows of a whole sheet, or null; the same walk.
const SheetRows *kept_sheet(BITMAP *sheet);
// Counts every keeping and letting go of a sheet's rows.
extern unsigned kept_change_count;
inline unsigned kept_changes() { return kept_change_count; }

// The kept rows of the sheet an object draws from, held by the object
// beside the sheet: taken from the kept sheets only when its sheet, or the
// kept set, has changed since, so a draw finds them at once.
class RowsOf {
 public:
  const FrameRows *frame(BITMAP *sheet, int sx) {
    if (sheet != sheet_ || changes_ != kept_changes()) {
      sheet_ = sheet;
      rows_ = kept_sheet(sheet);
      changes_ = kept_changes();
    }
    return rows_ ? rows_->at(sx) : nullptr;
  }

 private:
  BITMAP *sheet_ = nullptr;
  const SheetRows *rows_ = nullptr;
  unsigned changes_ = 0;  // kept_changes() starts above 0
};

// The shadows, drawn translucent: in DRAW_MODE_TRANS onto a plain 8-bit
// memory bitmap with its clip on, each pixel p that the library's primitive
// would touch becomes color_map->data[colour][p], once for each time the
// primitive touches it. Which pixels an ellipse touches, and how often, is
// taken once from the library's own ellipsefill for its radii.
bool shadow_target(BITMAP *b);
// line(b, x1, y, x2, y, colour).
void shadow_hline(BITMAP *b, int x1, int y, int x2, int colour);
// ellipsefill(b, x, y, rx, ry, colour).
void shadow_ellipse(BITMAP *b, int x, int y, int rx, int ry, int colour);

// rect(b, x1, y1, x2, y2, colour) for a rectangle at most two pixels wide or
// high, whose outline is then all of it: in DRAW_MODE_SOLID onto a plain
// 8-bit memory bitmap with its clip on, its pixels within the clip set to
// the colour; anything else goes to the library's rect.
void thin_rect(BITMAP *b, int x1, int y1, int x2, int y2, int colour);

// A copy of the 16 x h frame at sheet x = s_x drawn with
// draw_trans_sprite(dst, copy, d_x, d_y) through color_map: for plain 8-bit
// memory bitmaps with dst's clip on and the frame's columns within the
// sheet, each pixel c (colour 0 too) makes the one under it p into
// color_map->data[c][p]; of a sheet less than h rows high, its rows only.
// Returns false, drawing nothing, for anything else.
bool trans_frame(BITMAP *src, BITMAP *dst, int s_x, int d_x, int d_y, int h);

// 16 pixels, by words when both rows allow it (the ARM920T has no unaligned
// word access, so a copy of unknown alignment is a library call there).
inline void copy16(unsigned char *d, const unsigned char *s) {
#if defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)
  if (((uintptr_t(d) | uintptr_t(s)) & 3) == 0) {
    memcpy(__builtin_assume_aligned(d, 4), __builtin_assume_aligned(s, 4), 16);
    return;
  }
#endif
  memcpy(d, s, 16);
}

// n bytes from s to d, rows that do not overlap. On the ARM, where both are
// word-aligned and n is a multiple of 32, in bursts of eight words: into
// uncached memory (the screen) each burst is one entry of the write buffer.
inline void copy_row(unsigned char *d, const unsigned char *s, int n) {
#if defined(__arm__) && !defined(__thumb__)
  if (((uintptr_t(d) | uintptr_t(s)) & 3) == 0 && n > 0 && n % 32 == 0) {
    const unsigned char *end = s + n;
    __asm__ volatile(
        "1:\n\t"
        "ldmia %[s]!, {r3, r4, r5, r6, r7, r8, r9, r10}\n\t"
        "stmia %[d]!, {r3, r4, r5, r6, r7, r8, r9, r10}\n\t"
        "cmp %[s], %[end]\n\t"
        "bne 1b"
        : [s] "+r"(s), [d] "+r"(d)
        : [end] "r"(end)
        : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "cc", "memory");
    return;
  }
#endif
  memcpy(d, s, size_t(n));
}

// n bytes of d set to 0. On the ARM, where d is word-aligned and n is a
// multiple of 32, in stores of eight words: one write-buffer entry each.
inline void zero_row(unsigned char *d, int n) {
#if defined(__arm__) && !defined(__thumb__)
  if ((uintptr_t(d) & 3) == 0 && n > 0 && n % 32 == 0) {
    unsigned char *end = d + n;
    __asm__ volatile(
        "mov r3, #0\n\t"
        "mov r4, #0\n\t"
        "mov r5, #0\n\t"
        "mov r6, #0\n\t"
        "mov r7, #0\n\t"
        "mov r8, #0\n\t"
        "mov r9, #0\n\t"
        "mov r10, #0\n"
        "1:\n\t"
        "stmia %[d]!, {r3, r4, r5, r6, r7, r8, r9, r10}\n\t"
        "cmp %[d], %[end]\n\t"
        "bne 1b"
        : [d] "+r"(d)
        : [end] "r"(end)
        : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "cc", "memory");
    return;
  }
#endif
  memset(d, 0, size_t(n));
}

inline void masked_row(unsigned char *d, const unsigned char *s, int w) {
  for (int x = 0; x < w; x++)
    if (s[x])
      d[x] = s[x];
}

// The same for one whole frame row of a sheet (which is not the target),
// unrolled: four pixels read before any is written, so that no load waits
// for the one before it.
__attribute__((always_inline)) inline void masked_row16(unsigned char *d, const unsigned char *s) {
#ifdef __SSE2__
  // All 16 at once: each pixel of the row's colour 0 keeps what d holds.
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
  const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
  const __m128i keep = _mm_cmpeq_epi8(sv, _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(_mm_and_si128(keep, dv), sv));
#else
#pragma GCC unroll 4
  for (int x = 0; x < 16; x += 4) {
    const unsigned char a = s[x], b = s[x + 1], c = s[x + 2], e = s[x + 3];
    if (a) d[x] = a;
    if (b) d[x + 1] = b;
    if (c) d[x + 2] = c;
    if (e) d[x + 3] = e;
  }
#endif
}

// masked_blit(src, dst, s_x, 0, d_x, d_y, 16, h) for two plain 8-bit memory
// bitmaps, with the kept rows of src's frame at s_x (null: none kept).
inline void masked(const FrameRows *kept, BITMAP *src, BITMAP *dst, int s_x, int d_x, int d_y,
                   int h) {
  if (!kept) {
    masked_blit(src, dst, s_x, 0, d_x, d_y, 16, h);
    return;
  }
  const FrameRows &rows = *kept;
  if (s_x >= 0 && s_x + 16 <= src->w && h <= rows.rows && d_x >= dst->cl &&
      d_x + 16 <= dst->cr && d_y >= dst->ct && d_y + h <= dst->cb) {
    // Nothing to clip: the rows from the first that is not empty to the last.
    const int last = h < rows.last ? h : rows.last;
    if (rows.first >= last)
      return;
    // A memory bitmap's rows lie a fixed step apart; where both bitmaps' do,
    // and on words, each row is a step on and a full one a word copy.
    const int n = last - rows.first;
    const unsigned char *s = src->line[rows.first] + s_x;
    unsigned char *d = dst->line[d_y + rows.first] + d_x;
    const ptrdiff_t sp = n > 1 ? src->line[rows.first + 1] - src->line[rows.first] : 0;
    const ptrdiff_t dp = n > 1 ? dst->line[d_y + rows.first + 1] - dst->line[d_y + rows.first] : 0;
    if (uintptr_t(src->line[last - 1] + s_x) == uintptr_t(s) + uintptr_t((n - 1) * sp) &&
        uintptr_t(dst->line[d_y + last - 1] + d_x) == uintptr_t(d) + uintptr_t((n - 1) * dp) &&
        ((uintptr_t(s) | uintptr_t(d) | uintptr_t(sp) | uintptr_t(dp)) & 3) == 0) {
      for (int y = rows.first; y < last; y++, s += sp, d += dp) {
        const int k = rows.kind[y];
        if (k == FrameRows::FULL)
          memcpy(__builtin_assume_aligned(d, 4), __builtin_assume_aligned(s, 4), 16);
        else if (k == FrameRows::MIXED)
          masked_row16(d, s);
      }
      return;
    }
    for (int y = rows.first; y < last; y++) {
      const int k = rows.kind[y];
      if (k == FrameRows::FULL)
        copy16(dst->line[d_y + y] + d_x, src->line[y] + s_x);
      else if (k == FrameRows::MIXED)
        masked_row16(dst->line[d_y + y] + d_x, src->line[y] + s_x);
    }
    return;
  }
  // The library's clipping, as masked_blit does it.
  int s_y = 0, w = 16;
  if (s_x >= src->w || s_y >= src->h || d_x >= dst->cr || d_y >= dst->cb)
    return;
  if (s_x < 0) { w += s_x; d_x -= s_x; s_x = 0; }
  if (s_x + w > src->w) w = src->w - s_x;
  if (s_y + h > src->h) h = src->h - s_y;
  if (d_x < dst->cl) { d_x -= dst->cl; w += d_x; s_x -= d_x; d_x = dst->cl; }
  if (d_y < dst->ct) { d_y -= dst->ct; h += d_y; s_y -= d_y; d_y = dst->ct; }
  if (d_x + w > dst->cr) w = dst->cr - d_x;
  if (d_y + h > dst->cb) h = dst->cb - d_y;
  if (w <= 0 || h <= 0)
    return;
  for (int y = 0; y < h; y++) {
    const int sy = s_y + y;
    const unsigned char *s = src->line[sy] + s_x;
    unsigned char *d = dst->line[d_y + y] + d_x;
    if (sy < rows.rows && (rows.empty >> sy & 1))
      continue;
    if (sy < rows.rows && (rows.full >> sy & 1))
      memcpy(d, s, size_t(w));
    else
      masked_row(d, s, w);
  }
}

// The same, the frame's rows found among the kept sheets.
inline void masked(BITMAP *src, BITMAP *dst, int s_x, int d_x, int d_y, int h) {
  masked(kept_rows(src, s_x), src, dst, s_x, d_x, d_y, h);
}

}  // namespace frame_blit

#endif
