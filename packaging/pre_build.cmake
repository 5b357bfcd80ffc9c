# Run by CPack once the release files are staged, before they are zipped: strips the programs, writes
# SHA256SUMS.txt and gives every entry the same mode and time, so that the archive depends on the built
# files' contents alone.
# Time of the entries: SOURCE_DATE_EPOCH if set, else the last commit's, else 2026-01-01 00:00:00 UTC.

set(folder "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_YP_COMPONENT}/${CPACK_YP_FOLDER}")
if(NOT IS_DIRECTORY "${folder}")
  message(FATAL_ERROR "release folder not staged: ${folder}")
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  set(epoch "")
  find_program(yp_git git)
  if(yp_git)
    execute_process(COMMAND "${yp_git}" -C "${CPACK_YP_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
    if(NOT git_result EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
      set(epoch "")
    endif()
  endif()
  if(epoch STREQUAL "")
    set(epoch 1767225600)
  endif()
endif()

# strip writes the time stamp of a Windows program anew: SOURCE_DATE_EPOCH makes it the entries' time.
file(GLOB programs "${folder}/*.exe")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}" "${CPACK_YP_STRIP}" --strip-all "${program}"
                  RESULT_VARIABLE strip_result)
  if(NOT strip_result EQUAL 0)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()

# SHA256SUMS.txt: every other file, by name, in the form that sha256sum -c reads; Windows line ends.
file(GLOB names RELATIVE "${folder}" "${folder}/*")
list(REMOVE_ITEM names SHA256SUMS.txt)
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 "${folder}/${name}" hash)
  string(APPEND sums "${hash}  ${name}\r\n")
endforeach()
file(WRITE "${folder}/SHA256SUMS.txt" "${sums}")

file(GLOB files "${folder}/*")
foreach(file IN LISTS files)
  if(file MATCHES "\\.(exe|sem)$")
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The archive writer takes every entry's times from SOURCE_DATE_EPOCH, and a zip entry's DOS time is local
# time: both fixed here, for the rest of this CPack run, so that any machine writes the same archive.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
set(ENV{TZ} UTC0)
