# The gates for ARM code meant for the handheld's own system (ARMv4T,
# Linux 2.4.25, the old ABI): tools/arm_gate.py, with the table of system
# calls tools/linux24_arm_calls.txt. Included by the cross builds.
#
# QUILLMOOR_ARM_GATE (off by default) turns them on:
#   - the static gate on every ARM program of the build, and in the
#     handheld build on the three delivered objects too (tests arm_gate_*);
#   - every end-to-end run of the real program runs under qemu as an ARMv4T
#     core (-cpu ti925t) with its system calls logged and checked against the
#     table, and so does the handheld program's start-up failure check.
# Off, the gates' own tests still run (arm_gate_selftest, in the handheld
# build): they pass whatever toolchain the builds use.
option(QUILLMOOR_ARM_GATE
  "fail the tests on ARM code or system calls that the handheld's Linux 2.4 lacks" OFF)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUILLMOOR_ARM_GATE_TOOL ${CMAKE_SOURCE_DIR}/tools/arm_gate.py)
set(QUILLMOOR_ARM_CALLS ${CMAKE_SOURCE_DIR}/tools/linux24_arm_calls.txt)
# What the tests that run ARM programs are given when the gate is on.
if(QUILLMOOR_ARM_GATE)
  set(QUILLMOOR_ARM_GATE_ENV "QM_ARM_GATE=${QUILLMOOR_ARM_CALLS}")
else()
  set(QUILLMOOR_ARM_GATE_ENV "")
endif()

# quillmoor_arm_gate(NAME [TARGETS t...] [FILES f...] [OBJECTS o...]):
# the test arm_gate_NAME runs the static gate on the targets' files, the
# given programs and the given relocatable objects. Nothing while the gate
# is off.
function(quillmoor_arm_gate name)
  cmake_parse_arguments(A "" "" "TARGETS;FILES;OBJECTS" ${ARGN})
  if(NOT QUILLMOOR_ARM_GATE)
    return()
  endif()
  set(files ${A_FILES})
  foreach(t ${A_TARGETS})
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  set(cmd ${Python3_EXECUTABLE} ${QUILLMOOR_ARM_GATE_TOOL} --table ${QUILLMOOR_ARM_CALLS} static)
  if(files)
    list(APPEND cmd ${files})
  endif()
  if(A_OBJECTS)
    # (arm_gate.py takes a file ending in .o as an object)
    list(APPEND cmd ${A_OBJECTS})
  endif()
  add_test(NAME arm_gate_${name} COMMAND ${cmd})
endfunction()

# Every executable target defined under DIR.
function(_quillmoor_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _quillmoor_executables(${d} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One gate test per ARM program of the build (arm_gate_TARGET), collected
# when the whole project has been read.
function(quillmoor_arm_gate_programs)
  _quillmoor_executables(${CMAKE_SOURCE_DIR} programs)
  foreach(t ${programs})
    quillmoor_arm_gate(${t} TARGETS ${t})
  endforeach()
endfunction()
if(QUILLMOOR_ARM_GATE)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quillmoor_arm_gate_programs)
endif()

# The gates' own tests: small hand-written programs, one offence each.
function(quillmoor_arm_gate_selftest)
  add_test(NAME arm_gate_selftest
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/arm/gate_test.py)
  set_tests_properties(arm_gate_selftest PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
