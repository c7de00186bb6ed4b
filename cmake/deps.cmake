# Allegro 4 and DUMB, as installed by deps/build-deps.sh.
set(_p "${QUILLMOOR_DEPS_PREFIX}")
if(NOT EXISTS "${_p}/lib/liballeg.a")
  message(FATAL_ERROR "Allegro is not built in ${_p}: run deps/build-deps.sh (make does)")
endif()
find_package(Threads REQUIRED)

add_library(allegro STATIC IMPORTED GLOBAL)
set_target_properties(allegro PROPERTIES IMPORTED_LOCATION "${_p}/lib/liballeg.a")
target_include_directories(allegro INTERFACE "${_p}/include")
target_compile_definitions(allegro INTERFACE ALLEGRO_NO_MAGIC_MAIN)
# ALSA only where the library was built with it (not for the handheld).
file(STRINGS "${_p}/include/allegro/platform/alunixac.h" _alsa REGEX "^#define ALLEGRO_WITH_ALSADIGI")
if(QUILLMOOR_TARGET STREQUAL "sim" AND _alsa)
  find_library(ASOUND_LIB asound REQUIRED)
  set(QUILLMOOR_ALSA TRUE)
  target_link_libraries(allegro INTERFACE ${ASOUND_LIB} Threads::Threads m rt dl)
else()
  target_link_libraries(allegro INTERFACE Threads::Threads m rt dl)
endif()

add_library(dumb STATIC IMPORTED GLOBAL)
set_target_properties(dumb PROPERTIES IMPORTED_LOCATION "${_p}/lib/libdumb.a")
add_library(aldmb STATIC IMPORTED GLOBAL)
set_target_properties(aldmb PROPERTIES IMPORTED_LOCATION "${_p}/lib/libaldmb.a")
target_link_libraries(aldmb INTERFACE dumb allegro)

set(ALLEGRO_BIN "${_p}/bin")
if(CMAKE_CROSSCOMPILING)
  # The library's tools (dat, dat2c) run here: take the host build's.
  set(QUILLMOOR_HOST_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/prefix" CACHE PATH
      "the host's Allegro, whose tools a cross build uses")
  set(ALLEGRO_BIN "${QUILLMOOR_HOST_DEPS_PREFIX}/bin")
endif()
