# Decides whether the engine uses libjpeg-turbo's private interfaces (see
# engine/uLibjpegPrivate.h): the version the build compiles against must be in the tested range
# and the engine's own self-test, built and run here against that library, must pass. Otherwise
# the smaller encoding is built on the public interface alone, and the configure output says so.
#
# VELLUMO_LIBJPEG_PRIVATE: AUTO (decide as above), OFF (never use them), ON (fail unless usable).
# Sets VELLUMO_LIBJPEG_PRIVATE_USE to ON or OFF.
include(${CMAKE_CURRENT_LIST_DIR}/LibjpegPrivateRange.cmake)
set(VELLUMO_LIBJPEG_PRIVATE AUTO CACHE STRING "Use libjpeg-turbo's private interfaces for the smaller encoder: AUTO, ON or OFF")
set_property(CACHE VELLUMO_LIBJPEG_PRIVATE PROPERTY STRINGS AUTO ON OFF)

if(VELLUMO_LIBJPEG_PRIVATE STREQUAL "OFF")
  set(VELLUMO_LIBJPEG_PRIVATE_USE OFF)
  message(STATUS "Smaller encoder: libjpeg's public interface only (VELLUMO_LIBJPEG_PRIVATE=OFF)")
  return()
endif()

set(check_dir ${CMAKE_BINARY_DIR}/libjpeg-private-check)
if(CMAKE_CROSSCOMPILING)
  set(check_run "cross")
  set(check_output "")
else()
  try_run(check_run check_compiled
    SOURCES ${CMAKE_SOURCE_DIR}/cmake/LibjpegPrivateCheck.cpp
            ${CMAKE_SOURCE_DIR}/engine/uLibjpegPrivate.cpp
            ${CMAKE_SOURCE_DIR}/engine/uJpegMemory.cpp
            ${CMAKE_SOURCE_DIR}/engine/uJpegGather.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_SOURCE_DIR}/engine;${JPEG_INCLUDE_DIRS}"
    COMPILE_DEFINITIONS -DVELLUMO_LIBJPEG_PRIVATE=1
    LINK_LIBRARIES ${JPEG_LIBRARIES}
    CXX_STANDARD 20
    COMPILE_OUTPUT_VARIABLE check_compile_output
    RUN_OUTPUT_VARIABLE check_output)
  if(NOT check_compiled)
    set(check_run "compile")
    # The private header or what the engine takes from it does not build against this library.
    string(REGEX MATCH "error: [^\n]*" check_why "${check_compile_output}")
    set(check_output "version 0\nfailed: the check does not compile against this libjpeg (${check_why})")
  endif()
endif()

if(check_run STREQUAL "cross")
  # Nothing can be run: the program checks itself before its first use of the interfaces.
  find_file(VELLUMO_JCONFIG_H jconfig.h HINTS ${JPEG_INCLUDE_DIRS} PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE})
  set(version_line "")
  if(VELLUMO_JCONFIG_H)
    file(STRINGS ${VELLUMO_JCONFIG_H} version_line REGEX "define LIBJPEG_TURBO_VERSION_NUMBER")
  endif()
  string(REGEX MATCH "[0-9]+" version "${version_line}")
  if(NOT version)
    set(version 0)
  endif()
  set(selftest_ok ON)
  set(selftest_why "")
else()
  string(REGEX MATCH "version ([0-9]+)" _ "${check_output}")
  set(version ${CMAKE_MATCH_1})
  if(NOT version)
    set(version 0)
  endif()
  if(check_run EQUAL 0 AND check_output MATCHES "\nok")
    set(selftest_ok ON)
    set(selftest_why "")
  else()
    set(selftest_ok OFF)
    string(REGEX MATCH "failed: ([^\n]*)" _ "${check_output}")
    set(selftest_why "${CMAKE_MATCH_1}")
    if(NOT selftest_why)
      set(selftest_why "it did not run (exit ${check_run})")
    endif()
  endif()
endif()

# Checked again whenever the code it checks changes; the run's result is not kept between runs.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/cmake/LibjpegPrivateCheck.cpp ${CMAKE_SOURCE_DIR}/engine/uLibjpegPrivate.cpp
  ${CMAKE_SOURCE_DIR}/engine/uJpegMemory.cpp ${CMAKE_SOURCE_DIR}/engine/uJpegGather.cpp)
unset(check_run CACHE)
unset(check_compiled CACHE)

vellumo_libjpeg_private_verdict(${version} ${selftest_ok} "${selftest_why}" VELLUMO_LIBJPEG_PRIVATE_USE verdict_message)
if(VELLUMO_LIBJPEG_PRIVATE_USE)
  message(STATUS "Smaller encoder: ${verdict_message}")
elseif(VELLUMO_LIBJPEG_PRIVATE STREQUAL "ON")
  message(FATAL_ERROR "Smaller encoder: ${verdict_message} (VELLUMO_LIBJPEG_PRIVATE=ON)")
else()
  message(WARNING "Smaller encoder: ${verdict_message}. It is built on libjpeg's public interface "
                  "only: optimised Huffman tables, no rate-distortion quantisation, so its files are larger.")
endif()
