# What `cmake --install` puts where, the manual page, and the Debian
# package that `cpack -G DEB` makes of the same files.
include(GNUInstallDirs)

set(ZUNDR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zundr)
set(ZUNDR_DOS_DIR ${CMAKE_INSTALL_DATADIR}/zundr/dos)
# The rules folder under the prefix (/usr/lib/udev/rules.d in the
# package), which udev reads beside /lib/udev/rules.d.
set(ZUNDR_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where the udev rule is installed, under the prefix")
# The files' dates in the manual page and the gzip headers come from here,
# so that two builds of one source give the same bytes.
set(ZUNDR_RELEASE_EPOCH 1798070400)  # 2026-12-24, the date in packaging/changelog
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(man_dir ${CMAKE_BINARY_DIR}/man)

# gzip -9n: the largest compression and no name or time in the header,
# as Debian asks of manual pages and changelogs.
find_program(ZUNDR_GZIP gzip REQUIRED)
function(zundr_gzip source target)
  add_custom_command(
    OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND sh -c "\"$1\" -9nc < \"$2\" > \"$3\"" sh ${ZUNDR_GZIP} ${source} ${target}
    DEPENDS ${source}
    COMMENT "gzip ${source}"
    VERBATIM)
endfunction()

# ---- the manual pages, from their scdoc sources ----
find_program(ZUNDR_SCDOC scdoc)
function(zundr_man_page name)
  set(man_page ${man_dir}/${name}.1)
  add_custom_command(
    OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ZUNDR_RELEASE_EPOCH}
            sh -c "\"$1\" < \"$2\" | awk -f \"$3\" > \"$4\""
            sh ${ZUNDR_SCDOC} ${CMAKE_SOURCE_DIR}/doc/${name}.1.scd ${CMAKE_SOURCE_DIR}/doc/drop_empty_paragraphs.awk
            ${man_page}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/${name}.1.scd ${CMAKE_SOURCE_DIR}/doc/drop_empty_paragraphs.awk
    COMMENT "Manual page ${name}.1"
    VERBATIM)
  zundr_gzip(${man_page} ${man_page}.gz)
  add_custom_target(${name}_man ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
if(ZUNDR_SCDOC)
  zundr_man_page(zundr)
  zundr_man_page(zundr-wav)
else()
  message(STATUS "zundr.1, zundr-wav.1: scdoc not found; the manual pages are not built (apt-get install scdoc)")
endif()

# ---- the programs, their documents, the DOS program, the udev rule ----
install(TARGETS zundr zundr-wav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The licence is in copyright, as Debian has it; README.md for the rest.
# The README as it is read where the program is installed: the program by
# its name rather than its place in a build folder, and without the
# picture, which stays in the source.
file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
string(REPLACE "build/zundr " "zundr " readme "${readme}")
string(REGEX REPLACE "\n!\\[[^\n]*\\]\\(doc/[^)]*\\)\n" "\n" readme "${readme}")
file(WRITE ${man_dir}/README.md "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
install(FILES ${man_dir}/README.md ${packaging}/copyright DESTINATION ${ZUNDR_DOC_DIR})
install(DIRECTORY examples/ DESTINATION ${ZUNDR_DOC_DIR}/examples FILES_MATCHING PATTERN "*.txt")
zundr_gzip(${packaging}/changelog ${man_dir}/changelog.gz)
add_custom_target(zundr_changelog ALL DEPENDS ${man_dir}/changelog.gz)
install(FILES ${man_dir}/changelog.gz DESTINATION ${ZUNDR_DOC_DIR})
install(FILES ${packaging}/70-zundr-pcspkr.rules DESTINATION ${ZUNDR_UDEV_RULES_DIR})
# AppStream's record of the package; it names the device the udev rule is for.
install(FILES ${packaging}/org.zunderlo.zundr.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zundr)
if(TARGET zundr_com)
  get_target_property(zundr_com_file zundr_com ZUNDR_COM_FILE)
  install(FILES ${zundr_com_file} DESTINATION ${ZUNDR_DOS_DIR})
  install(FILES ${packaging}/dos-README.txt DESTINATION ${ZUNDR_DOS_DIR} RENAME README.txt)
endif()

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zundr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Zunderlo authors <authors@zunderlo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play plain-text tune files as PC-speaker tones")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Versions without a Debian revision: the package is made here, from its
# own source, and its changelog is changelog.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
# CPack puts the summary first and indents the rest as Debian wants it.
set(CPACK_PACKAGE_DESCRIPTION
"zundr reads a tune file of TONE lines (a frequency and a length in
hundredths of a second) and WAIT lines (a pause), announces it, plays it
and reports the tune's total length. Any key stops the tune after the
sounding tone; Ctrl-Break (the terminal's quit key) stops it with a break
mark and exit status 255.

The tones are the PC timer's square waves, played on the sound server
(PulseAudio, or PipeWire's pulse server) through libpulse, otherwise
through SDL2 (ALSA and the rest), on the PC speaker device when there is
no sound output, or in silence with the timing kept.

zundr-wav writes the same sound into a WAV file (16-bit mono PCM at
48000 Hz), sample for sample, as fast as the machine can.

The package also holds example tunes, a udev rule that lets the user at
the machine use the PC speaker, and, where it was built, zundr.com, the
same program for MS-DOS.")
# The C++ run-time and the terminal library from the scan; the sound
# libraries are opened at run time, where the scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0, libsdl2-2.0-0")
# unix2dos, which the manual page names for tunes with LF line ends.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dos2unix")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

if(BUILD_TESTING)
  # build.sh's package installing, against a stubbed dpkg and apt.
  zundr_test(build_sh.packages COMMAND bash ${CMAKE_SOURCE_DIR}/tools/build_sh_packages_test.sh
    LABELS tools TIMEOUT 60)
endif()
