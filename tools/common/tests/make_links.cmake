# Symbolic links for the tests, made on the build machine (a Windows program under wine cannot make
# them): DIR/song.mid, the link link.mid to it, and loop-a and loop-b, which lead to each other; with
# -DPLUGIN=FILE also a copy plugin<ext> of that file and the link plugin-link<ext> to it.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
file(WRITE "${DIR}/song.mid" "song")
file(CREATE_LINK song.mid "${DIR}/link.mid" SYMBOLIC)
file(CREATE_LINK loop-b "${DIR}/loop-a" SYMBOLIC)
file(CREATE_LINK loop-a "${DIR}/loop-b" SYMBOLIC)
if(PLUGIN)
  cmake_path(GET PLUGIN EXTENSION LAST_ONLY ext)
  file(COPY_FILE "${PLUGIN}" "${DIR}/plugin${ext}")
  file(CREATE_LINK "plugin${ext}" "${DIR}/plugin-link${ext}" SYMBOLIC)
endif()
# With -DOUTPUTS=ON also what the preview's outputs may lead to, in DIR/out: page.html and the link
# page-link.html to it, notes.txt and the link notes-link.html to it, dangling/b.html, a link to the
# missing a.html beside it, null.csv, a link to /dev/null; and in DIR/fifo the FIFO fifo.csv.
if(OUTPUTS)
  file(MAKE_DIRECTORY "${DIR}/out/dangling" "${DIR}/fifo")
  file(WRITE "${DIR}/out/page.html" "an earlier page\n")
  file(CREATE_LINK page.html "${DIR}/out/page-link.html" SYMBOLIC)
  file(WRITE "${DIR}/out/notes.txt" "notes\n")
  file(CREATE_LINK notes.txt "${DIR}/out/notes-link.html" SYMBOLIC)
  file(CREATE_LINK a.html "${DIR}/out/dangling/b.html" SYMBOLIC)
  file(CREATE_LINK /dev/null "${DIR}/out/null.csv" SYMBOLIC)
  execute_process(COMMAND mkfifo "${DIR}/fifo/fifo.csv" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo ${DIR}/fifo/fifo.csv failed")
  endif()
endif()
