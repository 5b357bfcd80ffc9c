# The release archive of the 32-bit Windows build: one folder "Yolta Pellora" holding the plug-in file,
# the preview and self-test programs, the demo song, the user's README, licence, changelog and checksums,
# zipped by CPack.
#   cpack --preset win32   (or: cmake --build --preset win32 --target package)
# The checksums, fixed entry times and modes are made by packaging/pre_build.cmake once the files are staged.

cmake_path(GET YP_DIST_DIR PARENT_PATH yp_dist_parent)
set(YP_PACKAGE_DIR "${yp_dist_parent}" CACHE PATH "Folder for the release archive")
set(yp_package_version "${PROJECT_VERSION}")
set(yp_package_folder "Yolta Pellora")
set(yp_package_component yp_release)

# The text files, with Windows line ends.
set(yp_package_texts "${CMAKE_CURRENT_BINARY_DIR}/package-texts")
foreach(text IN ITEMS "packaging/README.txt:README.txt" "LICENSE:LICENSE.txt" "CHANGELOG.md:CHANGELOG.txt")
  string(REPLACE ":" ";" text "${text}")
  list(GET text 0 source)
  list(GET text 1 target)
  configure_file("${source}" "${yp_package_texts}/${target}" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${yp_package_texts}/${target}" DESTINATION "${yp_package_folder}" COMPONENT ${yp_package_component})
endforeach()
# Staged empty so that CPack lists it; the pre-build script writes the sums into it.
file(WRITE "${yp_package_texts}/SHA256SUMS.txt" "")
install(FILES "${yp_package_texts}/SHA256SUMS.txt" DESTINATION "${yp_package_folder}" COMPONENT ${yp_package_component})

# The demo song, the first song for a user to try (packaging/demo.mid is what yp_make_demo_midi writes).
install(FILES "packaging/demo.mid" DESTINATION "${yp_package_folder}" COMPONENT ${yp_package_component})
# The plug-in file as shipped, byte for byte (install(FILES) never strips it again).
install(FILES "$<TARGET_FILE:yp_plugin>" DESTINATION "${yp_package_folder}" COMPONENT ${yp_package_component})
# The programs lose their symbols and debug sections once staged (packaging/pre_build.cmake).
set(yp_package_programs yolta-preview)
if(TARGET yolta-selftest)
  list(APPEND yp_package_programs yolta-selftest)
else()
  message(STATUS "The release archive leaves out yolta-selftest: this build has no such program (YP_BUILD_TESTS off?)")
endif()
install(TARGETS ${yp_package_programs} RUNTIME DESTINATION "${yp_package_folder}" COMPONENT ${yp_package_component})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME yolta-pellora)
set(CPACK_PACKAGE_VERSION "${yp_package_version}")
set(CPACK_PACKAGE_VENDOR "the Yolta Pellora developers")
# Kept for the archive check below too: include(CPack) leaves CPACK_PACKAGE_FILE_NAME changed.
set(yp_package_file_name "yolta-pellora-${yp_package_version}-win32")
set(CPACK_PACKAGE_FILE_NAME "${yp_package_file_name}")
set(CPACK_OUTPUT_FILE_PREFIX "${YP_PACKAGE_DIR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)  # the one top folder is "Yolta Pellora", not the archive's name
# One component, packaged as a component archive: CPack then lists its files sorted by name, where a plain
# archive takes them in the order the file system returns them.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${yp_package_component})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/pre_build.cmake")
set(CPACK_YP_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_YP_FOLDER "${yp_package_folder}")
set(CPACK_YP_COMPONENT ${yp_package_component})
set(CPACK_YP_STRIP "${CMAKE_STRIP}")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

if(YP_BUILD_TESTS)
  # Makes the archive from this build tree and checks it (a script: no emulator, except for the self-test).
  if(TARGET yolta-selftest)
    set(yp_with_selftest 1)
  else()
    set(yp_with_selftest 0)
  endif()
  add_test(NAME release_archive
           COMMAND "${CMAKE_COMMAND}" -E env "OBJDUMP=${CMAKE_OBJDUMP}"
                   bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_archive.sh" "${CMAKE_BINARY_DIR}"
                   "$<TARGET_FILE:yp_plugin>" ${yp_with_selftest} "${yp_package_file_name}.zip")
endif()
