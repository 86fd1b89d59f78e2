# Builds and runs the consumer project:
#   cmake -DMODE=package|subdirectory -DCOMPILER=<c++ compiler> -DSHARED=ON|OFF
#         -DSOURCE=<library source> -DBINARY=<library build (package mode)> -DWORK=<directory>
#         -P run.cmake
# Package mode installs the library's build tree into WORK/prefix first (afresh every run).
# The consumer's build directory is kept between runs, so that later runs build incrementally.
foreach(variable MODE COMPILER SOURCE WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run.cmake needs -D${variable}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

set(options -DCMAKE_CXX_COMPILER=${COMPILER} -DCONSUMER_MODE=${MODE})
if(MODE STREQUAL "package")
  file(REMOVE_RECURSE ${WORK}/prefix)
  run(${CMAKE_COMMAND} --install ${BINARY} --prefix ${WORK}/prefix)
  list(APPEND options -DCMAKE_PREFIX_PATH=${WORK}/prefix)
else()
  list(APPEND options -DCONSUMER_VASTREAL_SOURCE=${SOURCE} -DBUILD_SHARED_LIBS=${SHARED})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${WORK}/build ${options})
run(${CMAKE_COMMAND} --build ${WORK}/build -j 4)

# Each program runs in a directory of its own: the library may leave scratch files there.
file(MAKE_DIRECTORY ${WORK}/run)
run(${WORK}/build/constants WORKING_DIRECTORY ${WORK}/run)
if(MODE STREQUAL "package")
  # The same program from the pkg-config file's flags alone.
  find_program(PKGCONFIG pkg-config)
  if(PKGCONFIG)
    set(ENV{PKG_CONFIG_PATH} ${WORK}/prefix/lib/pkgconfig)
    execute_process(COMMAND ${PKGCONFIG} --cflags --libs vastreal OUTPUT_VARIABLE flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags)
    run(${COMPILER} -std=c++20 -I${SOURCE}/tests/consumer/include
        ${SOURCE}/tests/consumer/main.cpp ${flags} -o ${WORK}/pkgconfig-consumer)
    run(${WORK}/pkgconfig-consumer WORKING_DIRECTORY ${WORK}/run)
  else()
    message(STATUS "pkg-config not found: the pkg-config file is not tried")
  endif()
else()
  run(${WORK}/build/example 100 WORKING_DIRECTORY ${WORK}/run)
  if(SHARED)
    file(GLOB libraries ${WORK}/build/vastreal/libvastreal.so.*.*)
    if(NOT libraries)
      message(FATAL_ERROR "the shared build made no libvastreal.so.<version>")
    endif()
    # The public functions are exported, the internals (namespace vastreal_internal) are not.
    find_program(NM nm REQUIRED)
    execute_process(COMMAND ${NM} -DC --defined-only ${libraries} OUTPUT_VARIABLE symbols)
    if(NOT symbols MATCHES "sqrt\\(vastreal\\)" OR NOT symbols MATCHES "selectbase\\(int\\)"
       OR symbols MATCHES "vastreal_internal::")
      message(FATAL_ERROR "the shared library exports the wrong symbols:\n${symbols}")
    endif()
  endif()
endif()
