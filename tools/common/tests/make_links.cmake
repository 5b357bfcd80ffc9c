# Symbolic links for the tests, made on the build machine (a Windows program under wine cannot make
# them): DIR/song.mid, the link link.mid to it, and loop-a and loop-b, which lead to each other.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
file(WRITE "${DIR}/song.mid" "song")
file(CREATE_LINK song.mid "${DIR}/link.mid" SYMBOLIC)
file(CREATE_LINK loop-b "${DIR}/loop-a" SYMBOLIC)
file(CREATE_LINK loop-a "${DIR}/loop-b" SYMBOLIC)
