# A cross build does not make the datafiles (their maker and the library's
# dat tool run on this machine): it takes the ones the host build made.
set(QUILLMOOR_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/sim" CACHE PATH
    "the host build whose run/data holds gfx.dat and sfx.dat")

# Required once the tree has a data step: anything in data/ but its
# CMakeLists.txt. Until then the game folder goes without them.
file(GLOB_RECURSE _qm_data_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/*")
list(FILTER _qm_data_sources EXCLUDE REGEX "/data/CMakeLists\\.txt$")
if(_qm_data_sources)
  set(_qm_data_required 1)
else()
  set(_qm_data_required 0)
endif()

add_custom_target(qm_host_datafiles ALL
  COMMAND ${CMAKE_COMMAND} -DFROM=${QUILLMOOR_HOST_BUILD}/run/data
          -DTO=${QUILLMOOR_RUN_DIR}/data -DREQUIRED=${_qm_data_required}
          -P ${CMAKE_SOURCE_DIR}/cmake/copy-datafiles.cmake
  COMMENT "Taking the datafiles from the host build"
  VERBATIM)
