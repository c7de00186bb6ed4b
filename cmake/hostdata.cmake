# The handheld build does not make the game's data: it takes what the host
# build's data step made, the two datafiles and the source of the
# compiled-in loading image.
set(QUILLMOOR_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/sim" CACHE PATH
    "the host build whose data step made the datafiles")

# Required once the tree has a data step: anything in data/ but its
# CMakeLists.txt. Until then the game folder goes without them.
file(GLOB_RECURSE _qm_data_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/*")
list(FILTER _qm_data_sources EXCLUDE REGEX "/data/CMakeLists\\.txt$")
if(_qm_data_sources)
  set(_qm_data_required 1)
else()
  set(_qm_data_required 0)
endif()

set(QUILLMOOR_HOST_DATA_DIR "${CMAKE_BINARY_DIR}/data")
add_custom_target(qm_host_datafiles ALL
  COMMAND ${CMAKE_COMMAND} -DHOST=${QUILLMOOR_HOST_BUILD}
          -DRUN=${QUILLMOOR_RUN_DIR} -DGEN=${QUILLMOOR_HOST_DATA_DIR}
          -DREQUIRED=${_qm_data_required}
          -P ${CMAKE_SOURCE_DIR}/cmake/copy-datafiles.cmake
  COMMENT "Taking the game's data from the host build"
  VERBATIM)

if(TARGET qm_load)
  add_dependencies(qm_load qm_host_datafiles)
  target_include_directories(qm_load PRIVATE ${QUILLMOOR_HOST_DATA_DIR})
endif()
