// "Quillmoor Nights": the game's tune, a four-channel ProTracker module in
// A minor at 125 beats a minute, with instruments made here.
//
// Channels: 1 drums (left), 2 bass (right), 3 chords (right; organ
// arpeggios or a pad), 4 lead (left; a theremin-like voice, sometimes a
// bell). Ten orders of 64 rows, about 77 seconds before the song starts
// over.
#include "art.h"

#include <cmath>
#include <map>
#include <sstream>
#include <utility>

namespace {

constexpr double TAU = 2 * M_PI;

// --- instruments -------------------------------------------------------------

struct Instrument {
  // loop_start and loop_len count bytes of signed 8-bit data. make_module halves them for the
  // header, which counts 16-bit words, so both must be even. looped() gives multiples of 32 or 64,
  // and pad() gives 0 and 1024.
  explicit Instrument(std::string n) : name(std::move(n)) {}
  std::string name;
  std::vector<int8_t> data;
  int volume = 64;
  int loop_start = 0, loop_len = 0;  // bytes; 0 = no loop
};

// Scales -1..1 to -127..127 and clamps, so a wave that overshoots 1 (bass_wave can) is clipped
// instead of wrapping. -128 is never produced.
int8_t s8(double v) {
  long x = std::lround(v * 127);
  return (int8_t)std::max(-127L, std::min(127L, x));
}

// Drums are made at the rate of note C-3 (period 214).
constexpr double DRUM_RATE = 7093789.2 / (214 * 2);

Instrument kick() {
  Instrument in("kick");
  in.volume = 44;
  double phase = 0;
  // DRUM_RATE is about 16574 samples a second, so 0.24 s gives 3977 samples. Playing the sample at
  // C-3 (period 214) reproduces it at the pitch it was made at.
  for (int i = 0; i < (int)(0.24 * DRUM_RATE); i++) {
    double t = i / DRUM_RATE;
    // The phase accumulates a frequency that falls from 155 Hz at the start toward 45 Hz, which
    // gives the kick its pitch drop.
    phase += (45 + 110 * std::exp(-t * 30)) / DRUM_RATE;
    double v = std::sin(TAU * phase) * std::exp(-t * 11);
    // Adds a fixed click over the first 40 samples. (i*7919)%13 runs from 0 to 12, so after
    // subtracting 6 and dividing by 6 the click stays within ±0.3.
    if (i < 40) v += 0.3 * ((i * 7919) % 13 - 6) / 6.0;
    in.data.push_back(s8(v * 0.95));
  }
  return in;
}

Instrument snare() {
  Instrument in("snare");
  Rng r(3);
  double lp = 0;
  for (int i = 0; i < (int)(0.2 * DRUM_RATE); i++) {
    double t = i / DRUM_RATE;
    double n = r.unit() * 2 - 1;
    // lp is a one-pole low-pass of the noise. The snare keeps the smoothed noise, and the 190 Hz
    // body dies away faster (e^-30t against e^-16t).
    lp += (n - lp) * 0.5;
    double v = lp * std::exp(-t * 16) + 0.5 * std::sin(TAU * 190 * t) * std::exp(-t * 30);
    in.data.push_back(s8(v * 0.9));
  }
  in.volume = 36;
  return in;
}

Instrument hat() {
  Instrument in("hat");
  Rng r(9);
  double lp = 0;
  for (int i = 0; i < (int)(0.05 * DRUM_RATE); i++) {
    double t = i / DRUM_RATE;
    double n = r.unit() * 2 - 1;
    // Subtracting the low-passed noise from the raw noise leaves only the high part of it, which
    // is what the hat keeps.
    lp += (n - lp) * 0.3;
    in.data.push_back(s8((n - lp) * std::exp(-t * 70) * 0.9));
  }
  in.volume = 20;
  return in;
}

// A looped waveform of `cycle` samples, after `lead_in` brighter cycles.
Instrument looped(const std::string &name, int cycle, int lead_in, int volume,
                  double (*wave)(double phase, double bright)) {
  Instrument in(name);
  // Writes lead_in+1 cycles while bright falls to 0, and only the last cycle is looped. For the
  // bass (cycle 64, lead_in 3) that is 256 bytes with bright 1, 2/3, 1/3, 0, loop_start 192 and
  // loop_len 64. With lead_in 0 a single cycle loops from byte 0.
  for (int c = 0; c <= lead_in; c++) {
    double bright = lead_in ? 1.0 - double(c) / lead_in : 0;
    for (int i = 0; i < cycle; i++) in.data.push_back(s8(wave(double(i) / cycle, bright)));
  }
  in.loop_start = lead_in * cycle;
  in.loop_len = cycle;
  in.volume = volume;
  return in;
}

double bass_wave(double p, double bright) {
  double v = 0;
  // Harmonics 1 to 4 are always at 1/h. Harmonics 5 to 12 are scaled by 0.4+0.6·bright, so the
  // lead-in cycles sound brighter than the looped one. The ±0.18 square offset can push peaks past
  // 1, and s8 clips those.
  for (int h = 1; h <= 12; h++) v += std::sin(TAU * h * p) / h * (h <= 4 ? 1 : 0.4 + bright * 0.6);
  return v * 0.55 + (p < 0.5 ? 0.18 : -0.18);
}
double organ_wave(double p, double) {
  return (std::sin(TAU * p) + 0.7 * std::sin(TAU * 2 * p) + 0.35 * std::sin(TAU * 3 * p) +
          0.3 * std::sin(TAU * 4 * p) + 0.2 * std::sin(TAU * 6 * p) + 0.1 * std::sin(TAU * 8 * p)) /
         2.3;
}
double lead_wave(double p, double) {
  return (std::sin(TAU * p) + 0.22 * std::sin(TAU * 2 * p) + 0.08 * std::sin(TAU * 3 * p)) / 1.25;
}

// A bell of inharmonic partials that dies away; made at the rate of C-2.
Instrument bell() {
  Instrument in("bell");
  // rate/32 puts 32 samples in each fundamental cycle, the same as the 32-sample organ and lead
  // loops, so a given note plays the bell's fundamental at the same pitch as the lead.
  const double rate = 7093789.2 / (428 * 2), f = rate / 32;
  for (int i = 0; i < (int)(0.7 * rate); i++) {
    double t = i / rate;
    double v = std::sin(TAU * f * t) * std::exp(-t * 4) +
               0.5 * std::sin(TAU * f * 2.76 * t) * std::exp(-t * 7) +
               0.25 * std::sin(TAU * f * 5.4 * t) * std::exp(-t * 12);
    // The min(1, i/8) factor ramps the first 8 samples up from 0, so the attack does not start on
    // a jump.
    in.data.push_back(s8(v * 0.6 * std::min(1.0, i / 8.0)));
  }
  in.volume = 32;
  return in;
}

// A slow, beating choir-like pad: each partial doubled a hair sharp.
Instrument pad() {
  Instrument in("pad");
  // 1024 bytes hold 32 cycles of the base partial, so each cycle is 32 samples like the organ and
  // lead. Each partner partial has one more cycle per loop, so each pair beats h times per pass.
  const int n = 1024, base = 32;  // 32 cycles in the loop
  for (int i = 0; i < n; i++) {
    double p = double(i) / n, v = 0;
    const double amp[] = {1.0, 0.5, 0.4, 0.2, 0.15};
    for (int h = 1; h <= 5; h++)
      v += amp[h - 1] * (std::sin(TAU * base * h * p) + std::sin(TAU * (base * h + 1) * p));
    // The amplitudes add up to 2.25 and each partial is doubled, so the peak is at most 4.5.
    // Dividing by 4.6 keeps it under 1.
    in.data.push_back(s8(v / 4.6));
  }
  in.loop_start = 0;
  in.loop_len = n;
  in.volume = 24;
  return in;
}

// --- notes and patterns ------------------------------------------------------

enum { KICK = 1, SNARE, HAT, BASS, ORGAN, LEAD, BELL, PAD };
enum { DRUMS_CH, BASS_CH, CHORDS, LEAD_CH };

// Semitones above C-1 for a name such as "A-2" or "G#1".
int semitone(const std::string &n) {
  static const std::map<char, int> base = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                           {'G', 7}, {'A', 9}, {'B', 11}};
  // The name must be exactly three characters: letter, '#' or '-', then an octave digit, with '1'
  // as octave 0. For example "G#1" gives 8, "A-2" gives 21 and "C-3" gives 24. base.at throws on
  // an unknown letter.
  int s = base.at(n[0]) + (n[1] == '#' ? 1 : 0);
  return s + 12 * (n[2] - '1');
}

// Gives 856 at semitone 0 and halves every 12 semitones. So C-2 (12) is 428 and C-3 (24) is 214,
// the periods the bell and drums were made at. A-2 (21) rounds to 254.
int period(int semis) { return (int)std::lround(856.0 * std::pow(2.0, -semis / 12.0)); }

struct Cell {
  // A note of -1 writes a period of 0, so the cell starts no note.
  int note = -1;  // semitone, -1 none
  int sample = 0;
  int effect = 0, param = 0;
};

using Pattern = std::vector<std::vector<Cell>>;  // [row][channel]

Pattern empty_pattern() { return Pattern(64, std::vector<Cell>(4)); }

struct Chord {
  // bass() plays the root in this octave. arp() raises it by 12 per octave_up, and pad_chord adds
  // 12 plus the third.
  int root;     // semitone of the root in octave 1
  bool minor;
};

const Chord Am{9, true}, F{5, false}, Dm{2, true}, E{4, false}, G{7, false}, C{0, false};

// beat must have at least 16 characters, one per row of the bar. A pattern holds four bars of 16
// rows. Drums play at C-3, the rate they were made at, and 'o' plays four semitones higher.
void drums(Pattern &p, int bar, const char *beat) {
  for (int i = 0; i < 16; i++) {
    Cell &c = p[bar * 16 + i][DRUMS_CH];
    switch (beat[i]) {
      case 'k': c = {semitone("C-3"), KICK}; break;
      case 's': c = {semitone("C-3"), SNARE}; break;
      case 'h': c = {semitone("C-3"), HAT}; break;
      case 'o': c = {semitone("E-3"), HAT}; break;  // a brighter hat
      default: break;
    }
  }
}

// Bass figure over 16 rows: R root, O octave up, F fifth, T third, '.' hold.
void bass(Pattern &p, int bar, const Chord &ch, const char *line) {
  for (int i = 0; i < 16; i++) {
    int off;
    switch (line[i]) {
      case 'R': off = 0; break;
      case 'O': off = 12; break;
      case 'F': off = 7; break;
      case 'T': off = ch.minor ? 3 : 4; break;
      // Any other character leaves the cell as it was.
      default: continue;
    }
    p[bar * 16 + i][BASS_CH] = {ch.root + off, BASS};
  }
}

// The chord as a fast organ arpeggio, kept going on every row.
void arp(Pattern &p, int bar, const Chord &ch, int octave_up) {
  // Effect 0 with a nonzero parameter is an arpeggio. Its two nibbles are the semitone steps above
  // the note: 3 and 7 for minor, 4 and 7 for major.
  int xy = ch.minor ? 0x37 : 0x47;
  for (int i = 0; i < 16; i++) {
    Cell &c = p[bar * 16 + i][CHORDS];
    // The chord is struck on rows 0 and 8 of each bar. The effect lasts only the row it is on, so
    // every other row repeats it with no note.
    if (i == 0 || i == 8) c = {ch.root + 12 * octave_up, ORGAN, 0x0, xy};
    else c = {-1, 0, 0x0, xy};
  }
}

void pad_chord(Pattern &p, int bar, const Chord &ch) {
  // Sounds the chord's third one octave above the root. For Am (root 9) that is 9+12+3 = 24, which
  // is C-3.
  p[bar * 16][CHORDS] = {ch.root + 12 + (ch.minor ? 3 : 4), PAD};
  p[bar * 16 + 8][CHORDS] = {-1, 0, 0xA, 0x01};  // slow fade
}

// Lead line: one token a row, "A-2" a note, "." hold with vibrato,
// "-" silence.
void lead(Pattern &p, int first_row, const std::string &tune, int sample, int transpose = 0) {
  std::stringstream in(tune);
  std::string tok;
  int row = first_row;
  bool sounding = false;
  // Tokens past row 63 are dropped. Four 16-token lines fill exactly the 64 rows from row 0.
  while (in >> tok && row < 64) {
    Cell &c = p[row][LEAD_CH];
    if (tok == ".") {
      // A hold after a sounding LEAD note adds effect 4, vibrato with speed 4 and depth 3. Holds
      // on bells, or after "-", leave the cell empty so the note simply rings on.
      if (sounding && sample == LEAD) c = {-1, 0, 0x4, 0x43};
    } else if (tok == "-") {
      // Effect C with parameter 0 sets the channel volume to 0. The next hold then adds no
      // vibrato.
      c = {-1, 0, 0xC, 0x00};
      sounding = false;
    } else {
      // Every call here uses the default transpose of 0.
      c = {semitone(tok) + transpose, sample};
      sounding = true;
    }
    row++;
  }
}

const char *const THEME_A =
    "A-2 . . . C-3 . . . E-3 . . . D-3 . C-3 . "
    "A-2 . . . . . . . F-2 . . . A-2 . C-3 . "
    "D-3 . . . F-3 . . . E-3 . D-3 . C-3 . A-2 . "
    "B-2 . . . . . . . G#2 . . . E-2 . . .";
const char *const THEME_A2 =
    "A-2 . C-3 . E-3 . A-3 . G-3 . . . E-3 . . . "
    "F-3 . . . E-3 . . . C-3 . . . A-2 . . . "
    "D-3 . F-3 . A-3 . . . G-3 . F-3 . E-3 . D-3 . "
    "E-3 . . . . . . . G#3 . . . B-3 . . .";
const char *const THEME_B =
    "F-3 . . . E-3 . D-3 . A-2 . . . . . - . "
    "C-3 . . . B-2 . A-2 . E-2 . . . . . - . "
    "A-2 . C-3 . F-3 . . . E-3 . . . C-3 . . . "
    "B-2 . . . C-3 . . . D-3 . . . G#2 . . .";
const char *const BRIDGE =
    "C-3 . . . . . . . . . . . A-2 . . . "
    "B-2 . . . . . . . . . . . D-3 . . . "
    "E-3 . . . . . . . . . . . C-3 . . . "
    "B-2 . . . . . . . G#2 . . . . . - .";
const char *const INTRO_BELLS =
    "E-3 . . . . . . . . . . . . . . . "
    "C-3 . . . . . . . . . . . A-2 . . . "
    "F-3 . . . . . . . . . . . . . . . "
    "E-3 . . . . . . . G#2 . . . B-2 . . .";

const char *const BEAT_HALF = "k.......s.......";
const char *const BEAT_A = "k.h.s.h.k.khs.ho";
const char *const BEAT_B = "k.hhs.hkk.hhs.hs";
const char *const BEAT_SPARSE = "k...h...s...h..o";
const char *const BASS_WALK = "R..R..O.F..R.O..";
const char *const BASS_DRIVE = "R.RO.RF.R.RO.TF.";
const char *const BASS_LONG = "R.......F.......";

// Each of the four bars takes chords[b]. The chord channel gets either the organ arpeggio or the
// pad. arp_octave only matters when organ is true.
Pattern section(const Chord (&chords)[4], const char *beat, const char *bassline,
                bool organ, int arp_octave) {
  Pattern p = empty_pattern();
  for (int b = 0; b < 4; b++) {
    drums(p, b, beat);
    bass(p, b, chords[b], bassline);
    if (organ) arp(p, b, chords[b], arp_octave);
    else pad_chord(p, b, chords[b]);
  }
  return p;
}

std::vector<Pattern> compose() {
  const Chord A[4] = {Am, F, Dm, E};
  const Chord B[4] = {Dm, Am, F, E};
  const Chord Br[4] = {F, G, Am, E};
  std::vector<Pattern> ps;
  // 0: intro, a pad under far-off bells.
  Pattern p = section(A, BEAT_HALF, BASS_LONG, false, 1);
  lead(p, 0, INTRO_BELLS, BELL);
  // Overwrites only the non-'.' positions of bar 3. The kick and snare of BEAT_HALF stay, and
  // three extra snares at rows 12, 14 and 15 make a fill.
  drums(p, 3, "k.......s...s.ss");
  ps.push_back(p);
  // 1: theme.
  p = section(A, BEAT_A, BASS_WALK, true, 1);
  lead(p, 0, THEME_A, LEAD);
  ps.push_back(p);
  // 2: theme, higher and busier.
  p = section(A, BEAT_B, BASS_DRIVE, true, 1);
  lead(p, 0, THEME_A2, LEAD);
  ps.push_back(p);
  // 3: second theme.
  p = section(B, BEAT_A, BASS_WALK, true, 2);
  lead(p, 0, THEME_B, LEAD);
  ps.push_back(p);
  // 4: bridge, long notes over the pad.
  p = section(Br, BEAT_SPARSE, BASS_LONG, false, 1);
  lead(p, 0, BRIDGE, LEAD);
  ps.push_back(p);
  // 5: breakdown, the theme on bells.
  p = section(A, BEAT_SPARSE, BASS_WALK, true, 2);
  lead(p, 0, THEME_A, BELL);
  ps.push_back(p);
  return ps;
}

// The intro plays once, then patterns 1 to 5, then 1 to 4 again: ten orders. Every entry must be
// below the six patterns that compose() returns.
const int ORDERS[] = {0, 1, 2, 3, 4, 5, 1, 2, 3, 4};

// Pads with zero bytes or truncates, so exactly n bytes are written.
void put_name(std::vector<uint8_t> &out, const std::string &s, size_t n) {
  for (size_t i = 0; i < n; i++) out.push_back(i < s.size() ? (uint8_t)s[i] : 0);
}
// Writes the high byte first, the big-endian order the module header uses.
void put_word(std::vector<uint8_t> &out, int v) {
  out.push_back((uint8_t)(v >> 8));
  out.push_back((uint8_t)v);
}

}  // namespace

std::vector<uint8_t> make_module() {
  // This order makes up the sample slots 1 to 8 that the enum KICK to PAD refers to.
  std::vector<Instrument> ins = {kick(),
                                 snare(),
                                 hat(),
                                 looped("bass", 64, 3, 23, bass_wave),
                                 looped("organ", 32, 0, 23, organ_wave),
                                 looped("lead", 32, 0, 28, lead_wave),
                                 bell(),
                                 pad()};
  // An odd length gets one zero byte, because the header stores lengths in 16-bit words.
  for (Instrument &i : ins)
    if (i.data.size() % 2) i.data.push_back(0);
  std::vector<Pattern> pats = compose();

  std::vector<uint8_t> out;
  put_name(out, "quillmoor nights", 20);
  // All 31 slots are always written. Unused ones have zero length, volume 0 and a one-word loop
  // length.
  for (int s = 0; s < 31; s++) {
    if (s < (int)ins.size()) {
      const Instrument &i = ins[s];
      put_name(out, i.name, 22);
      put_word(out, (int)i.data.size() / 2);
      out.push_back(0);  // finetune
      out.push_back((uint8_t)i.volume);
      put_word(out, i.loop_start / 2);
      // A one-word loop length marks an instrument without a loop.
      put_word(out, i.loop_len ? i.loop_len / 2 : 1);
    } else {
      put_name(out, "", 22);
      put_word(out, 0);
      out.push_back(0);
      out.push_back(0);
      put_word(out, 0);
      put_word(out, 1);
    }
  }
  const int n_orders = sizeof ORDERS / sizeof ORDERS[0];
  out.push_back((uint8_t)n_orders);
  // This byte is the order the song goes back to at its end.
  out.push_back(0);  // the song starts over from its first order
  // The order table always takes 128 bytes, with zeros after the last used order.
  for (int i = 0; i < 128; i++) out.push_back(i < n_orders ? (uint8_t)ORDERS[i] : 0);
  // "M.K." identifies the 31-sample, four-channel layout used above.
  out.insert(out.end(), {'M', '.', 'K', '.'});
  // Patterns are written in compose() order, so a number in ORDERS is a position in pats. Each
  // pattern takes 64 rows × 4 channels × 4 bytes = 1024 bytes.
  for (const Pattern &p : pats)
    for (int row = 0; row < 64; row++)
      for (int ch = 0; ch < 4; ch++) {
        const Cell &c = p[row][ch];
        int per = c.note >= 0 ? period(c.note) : 0;
        // The sample number's high nibble shares a byte with the top 4 bits of the 12-bit period.
        // For example, A-2 on LEAD (sample 6, period 254, no effect) gives bytes 0x00, 0xFE, 0x60,
        // 0x00.
        out.push_back((uint8_t)((c.sample & 0xF0) | (per >> 8)));
        out.push_back((uint8_t)per);
        out.push_back((uint8_t)(((c.sample & 0x0F) << 4) | c.effect));
        out.push_back((uint8_t)c.param);
      }
  // Sample data follows in slot order, matching the lengths in the header.
  for (const Instrument &i : ins)
    for (int8_t v : i.data) out.push_back((uint8_t)v);
  return out;
}
