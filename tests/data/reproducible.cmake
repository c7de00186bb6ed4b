# Builds the data twice, in folders of different names and from files of
# different dates, and fails unless every packed file is byte for byte the
# same.
file(REMOVE_RECURSE ${WORK})
# EMULATOR: how a cross build's program runs here (qemu), if it is one.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(made "")
foreach(dir first second_build_folder)
  set(d ${WORK}/${dir})
  file(MAKE_DIRECTORY ${d})
  execute_process(COMMAND ${emulator} ${MAKEDATA} ${d} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qm_makedata failed in ${d}")
  endif()
  if(dir STREQUAL "first")
    file(GLOB files ${d}/*)
    execute_process(COMMAND touch -d 2001-02-03T04:05:06 ${files})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DDAT=${DAT} -DDAT2C=${DAT2C} -DDIR=${d}
      -DPASSWORD=pw -DDATE=1-1-2026 -DGFX=${d}/out_gfx.dat -DSFX=${d}/out_sfx.dat
      -DLOADING_C=${d}/out_loading.c -P ${PACK}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packing failed in ${d}")
  endif()
endforeach()
foreach(f out_gfx.dat out_sfx.dat out_loading.c)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
      ${WORK}/first/${f} ${WORK}/second_build_folder/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${f} differs between two builds")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
