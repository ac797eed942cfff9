# Third-party libraries, one target each, the same for both builds:
#
#   vexlo::jpeg      libjpeg-turbo (libjpeg API, jpeglib.h)
#   vexlo::png       libpng (png.h), with zlib
#   vexlo::gif       giflib (gif_lib.h)
#   vexlo::lzma      xz-utils' liblzma (lzma.h)
#   vexlo::freetype  FreeType (ft2build.h)
#   vexlo::mpg123    libmpg123 (mpg123.h)
#   vexlo::speex     libspeex (speex/speex.h)
#   vexlo::speexdsp  libspeexdsp (speex/speex_resampler.h)
#
# Link them: target_link_libraries(mylib PRIVATE vexlo::png).
# Natively they come from Debian's -dev packages (scripts/install-deps.sh).
# For MinGW they are static libraries that scripts/third_party/build-mingw.sh
# cross-builds from Debian's source packages into VEXLO_THIRD_PARTY_DIR/mingw64,
# run here at configure time; it skips what is already built.

if(CMAKE_CROSSCOMPILING AND WIN32)
  # $VEXLO_THIRD_PARTY_DIR lets several checkouts share one set of builds.
  if(DEFINED ENV{VEXLO_THIRD_PARTY_DIR})
    set(vexlo_third_party_default "$ENV{VEXLO_THIRD_PARTY_DIR}")
  else()
    set(vexlo_third_party_default "${CMAKE_SOURCE_DIR}/build/third_party")
  endif()
  set(VEXLO_THIRD_PARTY_DIR "${vexlo_third_party_default}"
      CACHE PATH "Where the MinGW builds of the third-party libraries go")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/third_party/build-mingw.sh" "${VEXLO_THIRD_PARTY_DIR}"
    RESULT_VARIABLE vexlo_third_party_rc)
  if(NOT vexlo_third_party_rc EQUAL 0)
    message(FATAL_ERROR "Cross-building the third-party libraries failed (see above)")
  endif()
  list(PREPEND CMAKE_FIND_ROOT_PATH "${VEXLO_THIRD_PARTY_DIR}/mingw64")
endif()

# vexlo_import_library(NAME HEADER <header> [INCLUDE_SUFFIX dir] NAMES <lib...>
#                      [LINK <targets or libs...>] [DEFINES <defs...>])
function(vexlo_import_library name)
  cmake_parse_arguments(arg "" "HEADER;INCLUDE_SUFFIX" "NAMES;LINK;DEFINES" ${ARGN})
  if(TARGET vexlo::${name})
    return()
  endif()
  find_path(VEXLO_${name}_INCLUDE_DIR ${arg_HEADER} PATH_SUFFIXES ${arg_INCLUDE_SUFFIX})
  set(names ${arg_NAMES})
  if(WIN32) # static archives only, never a DLL's import library
    list(TRANSFORM names PREPEND lib)
    list(TRANSFORM names APPEND .a)
  endif()
  find_library(VEXLO_${name}_LIBRARY NAMES ${names})
  if(NOT VEXLO_${name}_INCLUDE_DIR OR NOT VEXLO_${name}_LIBRARY)
    message(FATAL_ERROR "Library ${name} not found (${arg_HEADER}, ${arg_NAMES}): "
                        "run scripts/install-deps.sh")
  endif()
  add_library(vexlo::${name} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(vexlo::${name} PROPERTIES
    IMPORTED_LOCATION "${VEXLO_${name}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${VEXLO_${name}_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${arg_LINK}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

if(WIN32)
  set(vexlo_libm "")
  set(vexlo_lzma_defines LZMA_API_STATIC)
  set(vexlo_mpg123_link shlwapi)
else()
  set(vexlo_libm m)
  set(vexlo_lzma_defines "")
  set(vexlo_mpg123_link "")
endif()

vexlo_import_library(jpeg HEADER jpeglib.h NAMES jpeg)
vexlo_import_library(png HEADER png.h NAMES png16 png LINK ZLIB::ZLIB ${vexlo_libm})
vexlo_import_library(gif HEADER gif_lib.h NAMES gif)
vexlo_import_library(lzma HEADER lzma.h NAMES lzma DEFINES ${vexlo_lzma_defines})
vexlo_import_library(freetype HEADER ft2build.h INCLUDE_SUFFIX freetype2 NAMES freetype LINK ZLIB::ZLIB)
vexlo_import_library(mpg123 HEADER mpg123.h NAMES mpg123 LINK ${vexlo_mpg123_link} ${vexlo_libm})
vexlo_import_library(speex HEADER speex/speex.h NAMES speex LINK ${vexlo_libm})
vexlo_import_library(speexdsp HEADER speex/speex_resampler.h NAMES speexdsp LINK ${vexlo_libm})
