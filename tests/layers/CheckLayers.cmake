# Checks that no source file includes a header of a layer above its own. The libraries already
# make such an include fail to compile (a folder's headers reach only the libraries that link it);
# this names the offending line, and also covers headers that happen to sit on a shared path.
#
# Usage: cmake -DSOURCE_DIR=<project root> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

# Each folder and the folders its code may include from, lowest layer first.
set(allowed_engine     engine)
set(allowed_batch      engine batch)
set(allowed_script     engine script)
set(allowed_model      engine batch script model)
set(allowed_view       engine view)
set(allowed_controller engine batch script model view controller)
set(allowed_ui         engine batch script model view controller ui)
set(allowed_cli        engine batch cli)
set(layers engine batch script model view controller ui cli)

# Which folder each of our headers lives in.
foreach(layer IN LISTS layers)
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${layer} ${SOURCE_DIR}/${layer}/*.h)
  foreach(header IN LISTS headers)
    set(home_${header} ${layer})
  endforeach()
endforeach()

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      get_filename_component(header ${header} NAME)
      if(NOT DEFINED home_${header})
        continue()  # generated or third-party
      endif()
      set(home ${home_${header}})
      if(NOT home IN_LIST allowed_${layer})
        file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
        string(APPEND violations "  ${where} (${layer}) includes ${header} (${home_${header}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${violations}")
endif()
message(STATUS "Every include goes to the same or a lower layer.")
