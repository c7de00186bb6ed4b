# The handheld build does not make the game's data: it takes what the host
# build's data step made, the two datafiles and the source of the
# compiled-in loading image.
set(QUILLMOOR_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/sim" CACHE PATH
    "the host build whose data step made the datafiles")

set(QUILLMOOR_HOST_DATA_DIR "${CMAKE_BINARY_DIR}/data")
add_custom_target(qm_host_datafiles ALL
  COMMAND ${CMAKE_COMMAND} -DHOST=${QUILLMOOR_HOST_BUILD}
          -DRUN=${QUILLMOOR_RUN_DIR} -DGEN=${QUILLMOOR_HOST_DATA_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/copy-datafiles.cmake
  COMMENT "Taking the game's data from the host build"
  VERBATIM)

add_dependencies(qm_load qm_host_datafiles)
target_include_directories(qm_load PRIVATE ${QUILLMOOR_HOST_DATA_DIR})
