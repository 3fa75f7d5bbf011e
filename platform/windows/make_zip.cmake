# The zip for Windows users: zundr.exe, the README and the licence as
# text, and the example tunes, every text with CR LF line ends.
#
#   cmake -DEXE=... -DSOURCE=... -DSTAGE=... -DZIP=... -P make_zip.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/examples)
file(COPY ${EXE} DESTINATION ${STAGE})

function(copy_as_dos_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

copy_as_dos_text(${SOURCE}/README.md ${STAGE}/README.txt)
copy_as_dos_text(${SOURCE}/LICENSE ${STAGE}/LICENSE.txt)
file(GLOB tunes RELATIVE ${SOURCE} ${SOURCE}/examples/*.txt)
foreach(tune ${tunes})
  copy_as_dos_text(${SOURCE}/${tune} ${STAGE}/${tune})
endforeach()

file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip zundr.exe README.txt LICENSE.txt ${tunes}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the zip could not be made")
endif()
