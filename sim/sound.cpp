// The host's sound as the game meets it. Every program of the sim build is
// linked with --wrap=install_sound, so the game's call comes here first:
// the host's sound library (ALSA) gets an error handler that keeps its own
// lines off the terminal, and when no sound can be installed one line says
// why and that the game plays without sound.
#include <allegro.h>
#ifdef QUILLMOOR_SIM_ALSA
#include <alsa/asoundlib.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex alsa_mu;
std::string first_alsa_error;  // the first of ALSA's complaints, for the reason

#ifdef QUILLMOOR_SIM_ALSA
void alsa_error(const char *, int, const char *, int err, const char *fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::string line = text;
  if (err) line += std::string(": ") + snd_strerror(err);
  std::lock_guard<std::mutex> lock(alsa_mu);
  if (first_alsa_error.empty()) first_alsa_error = line;
}
#endif

}  // namespace

extern "C" int __real_install_sound(int digi, int midi, const char *cfg_path);

extern "C" int __wrap_install_sound(int digi, int midi, const char *cfg_path) {
#ifdef QUILLMOOR_SIM_ALSA
  snd_lib_error_set_handler(alsa_error);
#endif
  const int result = __real_install_sound(digi, midi, cfg_path);
  if (result != 0) {
    // No driver found any device: the library's own error then speaks of voices.
    std::string why = digi_card == DIGI_NONE ? "no sound device" : std::string("no sound: ") + allegro_error;
    {
      std::lock_guard<std::mutex> lock(alsa_mu);
      if (!first_alsa_error.empty()) why += " (ALSA: " + first_alsa_error + ")";
    }
    std::fprintf(stderr, "gp2x-sim: %s; the game plays without sound\n", why.c_str());
  }
  return result;
}
