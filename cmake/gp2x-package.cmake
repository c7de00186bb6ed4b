# cmake -DRUN= -DOUT= -DSTAGE= -DSTRIP= -DREADME= -DLAUNCHER= -P gp2x-package.cmake
# The game folder for the handheld's card: the program (stripped), the
# launcher that the menu lists, the datafiles and the README, as
# quillmoor2x/ in a gzipped tar.
set(dir "${STAGE}/quillmoor2x")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${dir}/data")
file(COPY_FILE "${RUN}/Quillmoor2X" "${dir}/Quillmoor2X")
execute_process(COMMAND "${STRIP}" "${dir}/Quillmoor2X" COMMAND_ERROR_IS_FATAL ANY)
foreach(f gfx.dat sfx.dat)
  if(EXISTS "${RUN}/data/${f}")
    file(COPY_FILE "${RUN}/data/${f}" "${dir}/data/${f}")
  endif()
endforeach()
file(COPY_FILE "${README}" "${dir}/README.txt")
file(COPY "${LAUNCHER}" DESTINATION "${dir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
file(REMOVE "${OUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${OUT}" quillmoor2x
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
