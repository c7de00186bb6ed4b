// Allegro without a system driver, for reading the datafiles.
#ifndef QM_TEST_DATA_SUPPORT_H
#define QM_TEST_DATA_SUPPORT_H

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <string>

inline void start_allegro() {
  static bool started = false;
  if (!started) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    started = true;
  }
}

#ifdef QM_DATA_DIR
inline std::string data_path(const char *name) { return std::string(QM_DATA_DIR) + "/" + name; }

// Loads a datafile of the game's data folder under a password (none: null).
inline DATAFILE *load_game_datafile(const char *name, const char *password) {
  start_allegro();
  packfile_password(password);
  DATAFILE *d = load_datafile(data_path(name).c_str());
  packfile_password(nullptr);
  return d;
}
#endif

#endif
