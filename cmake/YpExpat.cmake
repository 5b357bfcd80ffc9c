# yp_expat: the XML parser that reads the user's keyboard graphic. Natively Debian's libexpat1-dev; the
# 32-bit Windows build compiles the same library from its Debian source, which scripts/install-deps.sh
# unpacks into deb-src/expat, so that both programs parse alike.
if(CMAKE_CROSSCOMPILING)
  set(YP_EXPAT_SOURCE_DIR "${PROJECT_SOURCE_DIR}/deb-src/expat/expat" CACHE PATH "Debian's expat source for the Windows build")
  if(NOT EXISTS "${YP_EXPAT_SOURCE_DIR}/lib/xmlparse.c")
    message(FATAL_ERROR "No expat source in ${YP_EXPAT_SOURCE_DIR}: run scripts/install-deps.sh, which fetches Debian's")
  endif()
  add_library(yp_expat STATIC "${YP_EXPAT_SOURCE_DIR}/lib/xmlparse.c" "${YP_EXPAT_SOURCE_DIR}/lib/xmlrole.c"
    "${YP_EXPAT_SOURCE_DIR}/lib/xmltok.c")
  target_include_directories(yp_expat SYSTEM PUBLIC "${YP_EXPAT_SOURCE_DIR}/lib")
  target_include_directories(yp_expat PRIVATE "${CMAKE_CURRENT_LIST_DIR}/expat")
  target_compile_definitions(yp_expat PUBLIC XML_STATIC)
  target_compile_options(yp_expat PRIVATE -w)  # the library's own code, built as Debian ships it
else()
  find_package(EXPAT REQUIRED)
  add_library(yp_expat INTERFACE)
  target_link_libraries(yp_expat INTERFACE EXPAT::EXPAT)
endif()
