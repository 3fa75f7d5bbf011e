# zundr_freestanding_objects(<var> LABEL <label> DIR <folder> COMPILER <compiler>
#                            FLAGS <flag>... SOURCES <source>...)
#
# Compiles each C++ source (absolute, or relative to the source tree; others
# are passed over) on its own into <folder>/<path with _ for />.o, with the
# compiler's own dependency file, outside CMake's toolchain: the DOS image,
# the page and zundr.exe are built for targets that CMake's compiler does
# not serve (zundr.exe links the C run-time of its own compiler).
# Sets <var> to the objects, in the order of the sources.
function(zundr_freestanding_objects var)
  cmake_parse_arguments(arg "" "LABEL;DIR;COMPILER" "FLAGS;SOURCES" ${ARGN})
  set(objects)
  foreach(source ${arg_SOURCES})
    if(NOT source MATCHES "\\.cc$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_SOURCE_DIR}/${source})
    endif()
    zundr_freestanding_object(object ${arg_DIR} ${source})
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
    # The command makes the objects' folder itself: Make, unlike Ninja,
    # does not make the folders of a custom command's outputs, and the
    # compiler opens its .d file there before anything else.
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_DIR}
      COMMAND ${arg_COMPILER} ${arg_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "${arg_LABEL}: compiling ${shown}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()

# zundr_freestanding_object(<var> <folder> <source>): the object that
# zundr_freestanding_objects makes of <source> (absolute) in <folder>.
function(zundr_freestanding_object var dir source)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" name ${name})
  set(${var} ${dir}/${name}.o PARENT_SCOPE)
endfunction()
