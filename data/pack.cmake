# Packs the files qm_makedata wrote in DIR into the two game datafiles and
# turns the loading picture into C source. Run with cmake -P.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}")
  endif()
endfunction()

# The numbered names keep the objects in index order when dat sorts them.
set(pw -007 ${PASSWORD})
# Palettes come as raw 1024-byte files: grabbed from a picture, their
# fourth bytes would be whatever memory held.
run(${DAT} -a -t PAL ${pw} gfx.dat 00_day_palette.rgb 04_night_palette.rgb)
run(${DAT} -a -t BMP -bpp 8 ${pw} gfx.dat 01_bar_light.pcx 02_bar_zombie.pcx
    03_icon_brain.pcx 05_icon_super_brain.pcx 09_human.pcx 10_items.pcx 11_logo.pcx
    12_player.pcx 13_bottom_strip.pcx 14_floor.pcx 15_walls.pcx 16_zombie.pcx
    17_zombie_player.pcx 18_icon_zombie.pcx)
run(${DAT} -a -t FONT ${pw} gfx.dat 06_menu_font.pcx 07_small_font.pcx 08_hud_font.pcx)
# Keep the names and a fixed date, drop the grabber's own notes.
run(${DAT} -c2 -s1 -s-DATE -n1 ${pw} gfx.dat "DATE=${DATE}" *)

run(${DAT} -a -t "MOD " ${pw} sfx.dat 00_music.mod)
run(${DAT} -a -t SAMP ${pw} sfx.dat 01_groan.wav 02_throw.wav 03_game_over.wav
    04_high_score.wav 05_level_complete.wav 06_contact.wav 07_brain_hit.wav)
run(${DAT} -c2 -s1 -s-DATE -n1 ${pw} sfx.dat "DATE=${DATE}" *)

# The loading image keeps every property; its file name is stored
# relative to the datafile.
run(${DAT} -a -t BMP -bpp 8 -g 0 0 180 18 -f loading.dat loading.pcx)
run(${DAT} loading.dat NAME=loading LOADING_PCX)
run(${DAT} -a -t PAL -f loading.dat loading_pal.rgb)
run(${DAT} loading.dat NAME=loading_pal ORIG=./loading.pcx LOADING_PAL_RGB)
run(${DAT} loading.dat "DATE=9-22-2007, 22:04" *)
run(${DAT2C} -o loading_dat.c loading.dat)

file(COPY_FILE ${DIR}/gfx.dat ${GFX})
file(COPY_FILE ${DIR}/sfx.dat ${SFX})
file(COPY_FILE ${DIR}/loading_dat.c ${LOADING_C})
