# How the pieces are put together.
#
# Every unit is an OBJECT library, so that the handheld's versions of the
# library's Linux system driver and keyboard (and, in the sim build, the
# simulated console's memory helpers) are linked as objects ahead of
# liballeg.a and take the place of the library's own.
#
#   qm_system : platform drivers (+ simulated console) + Allegro + DUMB
#   qm_world  : every game unit but main(), on top of qm_system
#
# Test and benchmark programs link one of the two.

add_library(qm_system INTERFACE)
add_library(qm_world INTERFACE)

# Called once every unit is defined.
function(quillmoor_finish)
  target_sources(qm_system INTERFACE $<TARGET_OBJECTS:qm_platform>)
  target_link_libraries(qm_system INTERFACE qm_platform_usage)
  if(QUILLMOOR_TARGET STREQUAL "sim")
    target_sources(qm_system INTERFACE $<TARGET_OBJECTS:qm_sim>)
    target_link_libraries(qm_system INTERFACE qm_sim_usage)
  endif()
  target_link_libraries(qm_system INTERFACE aldmb dumb allegro)

  foreach(u qm_life qm_world_objects qm_play qm_screens CTile hisc soundbox qm_load)
    target_sources(qm_world INTERFACE $<TARGET_OBJECTS:${u}>)
  endforeach()
  target_link_libraries(qm_world INTERFACE qm_game_usage qm_system)
endfunction()

# Copies an object library's single object into the run folder as NAME.o.
function(quillmoor_deliver_object lib name)
  add_custom_command(TARGET ${lib}_deliver POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_OBJECTS:${lib}>
            "${QUILLMOOR_RUN_DIR}/${name}.o"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()
