# The handheld build's extras: the program's link map (to check that the
# delivered objects are the ones linked in) and the archive for the card.
set(QUILLMOOR_LINK_MAP "${CMAKE_BINARY_DIR}/Quillmoor2X.map")
target_link_options(Quillmoor2X PRIVATE "LINKER:-Map=${QUILLMOOR_LINK_MAP}")

set(QUILLMOOR_ARCHIVE "${CMAKE_BINARY_DIR}/quillmoor2x-gp2x.tar.gz")
set(_qm_package_deps Quillmoor2X qm_host_datafiles hisc_deliver soundbox_deliver CTile_deliver)
add_custom_target(gp2x_package
  COMMAND ${CMAKE_COMMAND} -DRUN=${QUILLMOOR_RUN_DIR} -DOUT=${QUILLMOOR_ARCHIVE}
          -DSTAGE=${CMAKE_BINARY_DIR}/package -DSTRIP=${CMAKE_STRIP}
          -DREADME=${CMAKE_SOURCE_DIR}/platform/gp2x/card/README.txt
          -DLAUNCHER=${CMAKE_SOURCE_DIR}/platform/gp2x/card/Quillmoor2X.gpe
          -P ${CMAKE_SOURCE_DIR}/cmake/gp2x-package.cmake
  DEPENDS ${_qm_package_deps} ${CMAKE_SOURCE_DIR}/platform/gp2x/card/Quillmoor2X.gpe
  COMMENT "Packing ${QUILLMOOR_ARCHIVE}"
  VERBATIM)

# Checks of the deliverables (tools/gp2x_check.py; 77 = skipped, with why).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_testing()
foreach(check static objects failure launcher)
  add_test(NAME gp2x_${check}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gp2x_check.py ${check}
            ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(gp2x_${check} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
set_tests_properties(gp2x_failure PROPERTIES RUN_SERIAL TRUE)
if(QUILLMOOR_ARM_GATE_ENV)
  set_property(TEST gp2x_failure APPEND PROPERTY ENVIRONMENT "${QUILLMOOR_ARM_GATE_ENV}")
endif()

# The ARM gate on the three delivered objects (the program is gated with
# every other ARM program of the build), and the gate's own tests.
quillmoor_arm_gate(objects OBJECTS ${QUILLMOOR_RUN_DIR}/hisc.o ${QUILLMOOR_RUN_DIR}/soundbox.o
                   ${QUILLMOOR_RUN_DIR}/CTile.o)
quillmoor_arm_gate_selftest()
