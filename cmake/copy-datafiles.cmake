# cmake -DHOST=host-build -DRUN=run-dir -DGEN=dir -P copy-datafiles.cmake
# The datafiles go into RUN/data, the loading image's source into GEN.
file(MAKE_DIRECTORY "${RUN}/data" "${GEN}")
foreach(pair "run/data/gfx.dat=${RUN}/data/gfx.dat" "run/data/sfx.dat=${RUN}/data/sfx.dat"
             "data/loading_dat.c=${GEN}/loading_dat.c")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS "${HOST}/${from}")
    message(FATAL_ERROR "${HOST}/${from} is missing: build the host build first (make build)")
  endif()
  file(COPY_FILE "${HOST}/${from}" "${to}" ONLY_IF_DIFFERENT)
endforeach()
