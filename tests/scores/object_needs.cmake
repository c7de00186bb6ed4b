# Fails when the object OBJ needs a symbol that the regular expression
# ALLOWED does not admit. Run with -DNM=... -DOBJ=... -DALLOWED=...
# The compiler's own runtime (libgcc's helpers: the ARM EABI's __aeabi_
# names, or with the old ABI GCC's own such as __truncdfsf2 and __divsi3;
# the GOT of a position-independent object) is always admitted.
set(runtime "^(__aeabi_.*|__[a-z]+[0-9]|_GLOBAL_OFFSET_TABLE_)$")
execute_process(COMMAND ${NM} -u ${OBJ} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OBJ}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(extra "")
foreach(l ${lines})
  string(REGEX REPLACE "^ *U +" "" sym "${l}")
  if(sym AND NOT sym MATCHES "${ALLOWED}" AND NOT sym MATCHES "${runtime}")
    list(APPEND extra ${sym})
  endif()
endforeach()
if(extra)
  message(FATAL_ERROR "${OBJ} needs more than it may: ${extra}")
endif()
