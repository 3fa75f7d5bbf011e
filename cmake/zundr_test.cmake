# zundr_test(<name>
#            SOURCES <source>... [LIBRARIES <library>...] [DEPENDS <target>...]
#          | COMMAND <command> <argument>... [WORKING_DIRECTORY <folder>]
#            [ENVIRONMENT <var=value>...] [SKIP_RETURN_CODE <code>]
#            [LABELS <label>...] [TIMEOUT <seconds>] [SERIAL])
#
# The one way a test is registered. With SOURCES, <name> is a GoogleTest
# program built from them (with GoogleTest's main) and each of its cases is
# a test of its own; DEPENDS names what must be built before it runs (the
# binary that it runs). With COMMAND, <name> is one test that runs the
# command (in WORKING_DIRECTORY, with ENVIRONMENT added) and passes when it
# exits with 0; exiting with SKIP_RETURN_CODE says that it skipped. SERIAL:
# nothing else runs beside it (it measures time).
function(zundr_test name)
  cmake_parse_arguments(arg "SERIAL" "TIMEOUT;WORKING_DIRECTORY;SKIP_RETURN_CODE"
    "SOURCES;LIBRARIES;DEPENDS;COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  set(properties)
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_LABELS)
    string(REPLACE ";" "\\;" labels "${arg_LABELS}")
    list(APPEND properties LABELS ${labels})
  endif()
  if(arg_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(arg_COMMAND)
    if(arg_WORKING_DIRECTORY)
      add_test(NAME ${name} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
    else()
      add_test(NAME ${name} COMMAND ${arg_COMMAND})
    endif()
    if(arg_SKIP_RETURN_CODE)
      list(APPEND properties SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
    endif()
    if(properties)
      set_tests_properties(${name} PROPERTIES ${properties})
    endif()
    if(arg_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
