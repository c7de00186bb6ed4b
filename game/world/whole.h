// int(v), the truncation of a double toward zero, for the world's hot loops.
// Without a floating-point unit a conversion is a library call; from the
// double's high word it takes a few instructions for |v| < 2^21, which holds
// every position of a level, and the library's for the rest.
#ifndef WHOLE_H
#define WHOLE_H

#include <cstdint>
#include <cstring>

// int(v) from v's sign, exponent and top 20 fraction bits, where they hold
// all of it; int(v) itself otherwise.
inline int whole_from_high_word(double v) {
  uint32_t w[2];
  memcpy(w, __builtin_assume_aligned(&v, alignof(double)), sizeof w);
#if __FLOAT_WORD_ORDER__ == __ORDER_BIG_ENDIAN__
  const uint32_t hi = w[0];
#else
  const uint32_t hi = w[1];
#endif
  const int e = int(hi >> 20 & 0x7FF) - 1023;  // |v| lies in [2^e, 2^(e+1))
  if (e < 0)
    return 0;
  if (e > 20)
    return int(v);
  const int m = int((hi & 0xFFFFF | 0x100000) >> (20 - e));
  return hi >> 31 ? -m : m;
}

inline int whole(double v) {
#ifdef __SOFTFP__
  return whole_from_high_word(v);
#else
  return int(v);
#endif
}

// The high word of a double, as a signed number.
inline int32_t high_word(const double &v) {
  uint32_t w[2];
  memcpy(w, __builtin_assume_aligned(&v, alignof(double)), sizeof w);
#if __FLOAT_WORD_ORDER__ == __ORDER_BIG_ENDIAN__
  return int32_t(w[0]);
#else
  return int32_t(w[1]);
#endif
}

// lo <= int(v) <= hi, for doubles v whose int() is defined. For 1 <= lo and
// hi < 2^21 it is one comparison of v's high word each way: int(v) >= lo
// exactly when v >= lo, and int(v) <= hi exactly when v < hi + 1; lo and
// hi + 1 are whole numbers whose low words are 0, so v's bits compare with
// theirs (in order for v >= 0, a negative v below both) by the high words.
class WholeRange {
 public:
  WholeRange(int lo, int hi)
      : lo_(lo), hi_(hi), by_high_word_(1 <= lo && lo <= hi && hi < (1 << 21)),
        from_(by_high_word_ ? high_word(double(lo)) : 0),
        to_(by_high_word_ ? high_word(double(hi + 1)) : 0) {}
  bool holds(const double &v) const {
    if (by_high_word_)
      return holds_by_high_word(v);
    const int w = whole(v);
    return w >= lo_ && w <= hi_;
  }
  // Where by_high_word(): from_ <= h < to_, in one comparison.
  bool by_high_word() const { return by_high_word_; }
  bool holds_by_high_word(const double &v) const {
    return uint32_t(high_word(v)) - uint32_t(from_) < uint32_t(to_) - uint32_t(from_);
  }

 private:
  int lo_, hi_;
  bool by_high_word_;
  int32_t from_, to_;
};

#endif
