# The objects of a build for another machine (zundr.com, zundr.exe), made
# with a compiler that is not the project's own: one custom command per
# C++ source, with its dependencies tracked through the compiler's .d
# file.
#
#   zundr_cross_objects(OBJECTS LABEL COMPILER OBJECT_DIR
#                       FLAGS flags... SOURCES sources...)
# sets OBJECTS to the objects, in OBJECT_DIR; sources are relative to the
# source tree (or absolute within it); those not ending in .cc are left out.
function(zundr_cross_objects out label compiler object_dir)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "FLAGS;SOURCES")
  set(objects)
  foreach(source ${arg_SOURCES})
    if(NOT source MATCHES "\\.cc$")
      continue()
    endif()
    if(IS_ABSOLUTE ${source})
      file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} ${source})
    endif()
    string(REPLACE "/" "_" object ${source})
    set(object ${object_dir}/${object}.o)
    # Each command makes the objects' folder itself: Make, unlike Ninja,
    # does not make the folders of a custom command's outputs, and the
    # compiler opens its .d file there before anything else.
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${compiler} ${arg_FLAGS} -MD -MF ${object}.d -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      DEPFILE ${object}.d
      COMMENT "${label}: compiling ${source}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()
