# Installs the build in BUILD_DIR into PREFIX (emptied first) and checks what arrived: exactly the
# expected files, the desktop entry's key lines, the icon sizes, and that the installed programs
# start. Run with -DBUILD_DIR= -DPREFIX= -DWITH_UI= -DWITH_MAN= -DVERSION= -P.
cmake_minimum_required(VERSION 3.25)


function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("cmake --install failed (${rc}):\n${out}${err}")
endif()

set(app_id com.halvorn.Vellumo)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(expected bin/vellumo-cli)
if(WITH_UI)
  list(APPEND expected
    bin/vellumo
    share/applications/${app_id}.desktop
    share/metainfo/${app_id}.metainfo.xml
    share/icons/hicolor/scalable/apps/${app_id}.svg)
  foreach(size IN LISTS icon_sizes)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${app_id}.png)
  endforeach()
endif()
if(WITH_MAN)
  list(APPEND expected share/man/man1/vellumo-cli.1.gz)
  if(WITH_UI)
    list(APPEND expected share/man/man1/vellumo.1.gz)
  endif()
endif()
# The licence and the release notes, where Debian looks for them.
list(APPEND expected share/doc/vellumo/copyright share/doc/vellumo/changelog.gz)

# Exactly these files: nothing missing, and nothing of the tests or benchmarks slipped in.
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" LIST_DIRECTORIES false "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  list(JOIN installed "\n  " got)
  list(JOIN expected "\n  " want)
  fail("installed files differ.\nInstalled:\n  ${got}\nExpected:\n  ${want}")
endif()

# The programs start from the prefix, with the libraries of the system.
set(no_display ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)
set(programs vellumo-cli)
if(WITH_UI)
  list(APPEND programs vellumo)
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${no_display} "${PREFIX}/bin/${program}" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}\n")
    fail("${PREFIX}/bin/${program} --version gave ${rc}: '${out}' '${err}'")
  endif()
endforeach()

if(WITH_UI)
  file(STRINGS "${PREFIX}/share/applications/${app_id}.desktop" lines)
  foreach(line "Exec=vellumo %F" "Icon=${app_id}" "MimeType=image/jpeg;"
               "Categories=Graphics;Photography;")
    if(NOT line IN_LIST lines)
      fail("the desktop entry lacks the line '${line}'")
    endif()
  endforeach()

  # Folders are opened from the command line and by dropping, but Vellumo is no folder handler:
  # claiming inode/directory would make it the default file manager on some desktops.
  foreach(line IN LISTS lines)
    if(line MATCHES "^MimeType=.*inode/directory")
      fail("the desktop entry claims folders: '${line}'")
    endif()
  endforeach()

  file(READ "${PREFIX}/share/metainfo/${app_id}.metainfo.xml" metainfo)
  foreach(text "<id>${app_id}</id>" "<launchable type=\"desktop-id\">${app_id}.desktop</launchable>"
               "<project_license>MIT</project_license>" "<release version=\"${VERSION}\"")
    string(FIND "${metainfo}" "${text}" at)
    if(at LESS 0)
      fail("the metainfo lacks '${text}'")
    endif()
  endforeach()

  # Each PNG is drawn at the size of the folder it sits in (width and height from its IHDR).
  foreach(size IN LISTS icon_sizes)
    set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${app_id}.png")
    file(READ "${png}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
      fail("${png} is not a ${size}x${size} PNG (${signature}, ${width}x${height})")
    endif()
  endforeach()
endif()

# Compressed the way Debian wants them: gzip -9n, so no file name or time stamp in the header
# (header flags byte 0, modification time 0).
function(gunzip file out_var)
  file(READ "${file}" header LIMIT 10 HEX)
  if(NOT header MATCHES "^1f8b08000000000002")
    fail("${file} is not compressed with gzip -9n (header ${header})")
  endif()
  execute_process(COMMAND gzip -dc "${file}" RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0)
    fail("gzip -dc ${file} failed (${rc})")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

gunzip("${PREFIX}/share/doc/vellumo/changelog.gz" changelog)
string(FIND "${changelog}" "vellumo (${VERSION}) " at)
if(at LESS 0)
  fail("the changelog has no section for version ${VERSION}")
endif()
file(READ "${PREFIX}/share/doc/vellumo/copyright" copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  fail("share/doc/vellumo/copyright is not a machine-readable copyright file")
endif()

if(WITH_MAN)
  foreach(page IN LISTS programs)
    gunzip("${PREFIX}/share/man/man1/${page}.1.gz" text)
    string(FIND "${text}" ".TH" at)
    string(FIND "${text}" "${VERSION}" version_at)
    if(at LESS 0 OR version_at LESS 0)
      fail("share/man/man1/${page}.1 is not a manual page of version ${VERSION}")
    endif()
  endforeach()
endif()

message(STATUS "installed and checked: ${PREFIX}")
