// The seven sound effects, synthesised.
#include "art.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double SR = SAMPLE_RATE;
constexpr double TAU = 2 * M_PI;

Wave silence(double seconds) { return Wave((size_t)(seconds * SR), 0.0f); }

// Attack-decay envelope at time t of a sound lasting len seconds.
double env(double t, double attack, double len) {
  if (t < attack) return t / attack;
  double rest = (len - t) / (len - attack);
  return rest > 0 ? rest : 0;
}

// A two-pole resonant band-pass.
struct Band {
  double a1 = 0, a2 = 0, b0 = 0, y1 = 0, y2 = 0;
  void tune(double freq, double q) {
    double w = TAU * freq / SR, r = 1 - w / (2 * q);
    if (r < 0) r = 0;
    a1 = 2 * r * std::cos(w);
    a2 = -r * r;
    b0 = 1 - r;
  }
  double operator()(double x) {
    double y = b0 * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

void normalise(Wave &w, double peak) {
  double mean = 0;
  for (float v : w) mean += v;
  mean /= w.size();
  for (float &v : w) v = (float)(v - mean);
  double m = 0;
  for (float v : w) m = std::max(m, (double)std::fabs(v));
  if (m > 0)
    for (float &v : w) v = (float)(v * peak / m);
  // Short fades so no sound starts or ends with a click.
  size_t f = std::min<size_t>(w.size() / 4, 64);
  for (size_t i = 0; i < f; i++) {
    w[i] *= float(i) / f;
    w[w.size() - 1 - i] *= float(i) / f;
  }
}

double saw(double phase) { return 2 * (phase - std::floor(phase)) - 1; }
double square(double phase, double duty = 0.5) {
  return (phase - std::floor(phase)) < duty ? 1.0 : -1.0;
}

// A tone of the given notes one after another, each dur seconds long.
void arpeggio(Wave &w, double start, const std::vector<double> &freqs, double dur,
              double tail, double amp, int voice) {
  for (size_t n = 0; n < freqs.size(); n++) {
    double t0 = start + n * dur, len = (n + 1 == freqs.size()) ? tail : dur * 1.6;
    double phase = 0;
    for (size_t i = (size_t)(t0 * SR); i < w.size() && i < (size_t)((t0 + len) * SR); i++) {
      double t = i / SR - t0;
      double f = freqs[n] * (1 + 0.004 * std::sin(TAU * 5.5 * t));
      phase += f / SR;
      double v = voice == 0 ? (square(phase, 0.25) + 0.5) * 0.6 + std::sin(TAU * phase) * 0.4
                            : std::sin(TAU * phase) + 0.5 * std::sin(TAU * phase * 2) +
                                  0.25 * std::sin(TAU * phase * 3);
      w[i] += (float)(v * amp * env(t, 0.01, len));
    }
  }
}

double note(int semis_from_a4) { return 440.0 * std::pow(2.0, semis_from_a4 / 12.0); }

}  // namespace

// A long, low zombie moan: a buzzing voice sliding down, through two
// vowel formants that move from "oo" to "aa" and back.
Wave make_groan() {
  Wave w = silence(1.35);
  Rng r(7);
  Band f1, f2;
  double phase = 0;
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / SR, k = t / 1.35;
    double f = 92 - 22 * k + 4 * std::sin(TAU * 3.1 * t) + 2 * std::sin(TAU * 7.3 * t);
    phase += f / SR;
    double src = saw(phase) + 0.15 * (r.unit() - 0.5);
    double open = std::sin(M_PI * k);
    f1.tune(320 + 380 * open, 6);
    f2.tune(800 + 420 * open, 8);
    double v = f1(src) * 1.0 + f2(src) * 0.6;
    w[i] = (float)(v * env(t, 0.18, 1.35));
  }
  normalise(w, 0.85);
  return w;
}

// A swish of air: noise through a band that sweeps up and falls away.
Wave make_throw() {
  Wave w = silence(0.32);
  Rng r(11);
  Band b;
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / SR, k = t / 0.32;
    b.tune(500 + 2600 * std::sin(M_PI * k), 4);
    w[i] = (float)(b(r.unit() - 0.5) * std::sin(M_PI * k));
  }
  normalise(w, 0.8);
  return w;
}

// A slow organ fall down a minor chord over a low drone, ending in a toll.
Wave make_game_over() {
  Wave w = silence(3.2);
  arpeggio(w, 0.0, {note(3), note(-2), note(-6), note(-9), note(-14)}, 0.36, 1.8, 0.3, 1);
  double phase = 0;
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / SR;
    phase += note(-33) / SR;
    double drone = saw(phase) * 0.12 + std::sin(TAU * phase * 0.5) * 0.2;
    w[i] += (float)(drone * env(t, 0.4, 3.2));
    if (t > 1.8) {  // the toll
      double u = t - 1.8;
      w[i] += (float)((std::sin(TAU * 110 * u) + 0.6 * std::sin(TAU * 276 * u) +
                       0.3 * std::sin(TAU * 413 * u)) *
                      0.35 * std::exp(-u * 2.2));
    }
  }
  normalise(w, 0.85);
  return w;
}

// A bright little fanfare climbing a major chord, with a trill on top.
Wave make_high_score() {
  Wave w = silence(2.6);
  arpeggio(w, 0.0, {note(3), note(7), note(10), note(15)}, 0.14, 0.5, 0.4, 0);
  arpeggio(w, 0.62, {note(15), note(17), note(15), note(17), note(15), note(17), note(19)},
           0.09, 1.2, 0.3, 0);
  arpeggio(w, 0.62, {note(3)}, 0.1, 1.9, 0.25, 1);
  arpeggio(w, 0.62, {note(10)}, 0.1, 1.9, 0.2, 1);
  normalise(w, 0.85);
  return w;
}

// Four rising notes and a held chord.
Wave make_level_complete() {
  Wave w = silence(1.5);
  arpeggio(w, 0.0, {note(-2), note(2), note(5), note(10)}, 0.11, 0.3, 0.4, 0);
  for (int n : {-2, 2, 5, 10}) arpeggio(w, 0.45, {note(n)}, 0.1, 1.0, 0.18, 1);
  normalise(w, 0.85);
  return w;
}

// A wet bite: a thump and a snap of noise.
Wave make_contact() {
  Wave w = silence(0.3);
  Rng r(23);
  Band b;
  b.tune(1400, 3);
  double phase = 0;
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / SR;
    phase += (180 * std::exp(-t * 14) + 50) / SR;
    double thump = std::sin(TAU * phase) * std::exp(-t * 18);
    double snap = b(r.unit() - 0.5) * std::exp(-t * 30) * 3;
    double crunch = (t > 0.08 && t < 0.16) ? b(r.unit() - 0.5) * 2 * std::sin(M_PI * (t - 0.08) / 0.08) : 0;
    w[i] = (float)(thump + snap + crunch);
  }
  normalise(w, 0.85);
  return w;
}

// A squelch: a falling wobble of a note and a splash.
Wave make_brain_hit() {
  Wave w = silence(0.42);
  Rng r(5);
  Band b;
  double phase = 0;
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / SR, k = t / 0.42;
    double f = 900 * std::exp(-t * 7) + 120 + 40 * std::sin(TAU * 28 * t);
    phase += f / SR;
    b.tune(600 + 1800 * (1 - k), 2.5);
    double tone = (std::sin(TAU * phase) + 0.3 * square(phase)) * std::exp(-t * 6);
    double splash = b(r.unit() - 0.5) * 2.5 * std::exp(-t * 9);
    w[i] = (float)(tone + splash);
  }
  normalise(w, 0.85);
  return w;
}

bool write_wav(const std::string &path, const Wave &w) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) std::fputc((v >> (8 * i)) & 0xFF, f); };
  auto u16 = [&](uint16_t v) { std::fputc(v & 0xFF, f); std::fputc(v >> 8, f); };
  uint32_t bytes = (uint32_t)w.size() * 2;
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(SAMPLE_RATE);
  u32(SAMPLE_RATE * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  for (float v : w) {
    long s = std::lround(v * 32767.0);
    s = std::max(-32767L, std::min(32767L, s));
    u16((uint16_t)(int16_t)s);
  }
  return std::fclose(f) == 0;
}
