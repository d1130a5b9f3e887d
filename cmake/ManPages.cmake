# ---------------------------------------------------------------------------
# Manual pages: tarn(1) in English and Korean, written into build/man/ by
# tarn_manpage from the command tree itself (the source of --help, so the
# page cannot drift from the program), and gzipped as Debian wants them. The
# page's date is that of the newest changelog entry.
# ---------------------------------------------------------------------------
add_executable(tarn_manpage tools/tarn_manpage.cpp $<TARGET_OBJECTS:tarn_endpoints>)
target_link_libraries(tarn_manpage PRIVATE tarncore)
target_compile_options(tarn_manpage PRIVATE ${TARN_WARNINGS})
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/deb/changelog TARN_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^.*  [A-Za-z]+, ([0-9]+ [A-Za-z]+ [0-9]+) .*$" "\\1" TARN_MAN_DATE "${TARN_CHANGELOG_TRAILER}")
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TARN_MAN_PAGES)
foreach(lang en ko)
  set(dir ${CMAKE_BINARY_DIR}/man)
  if(NOT lang STREQUAL "en")
    set(dir ${CMAKE_BINARY_DIR}/man/${lang})
  endif()
  add_custom_command(OUTPUT ${dir}/tarn.1 ${dir}/tarn.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND tarn_manpage ${lang} ${TARN_MAN_DATE} ${dir}/tarn.1
    COMMAND ${GZIP_PROGRAM} -9nkf ${dir}/tarn.1
    DEPENDS tarn_manpage ${CMAKE_SOURCE_DIR}/packaging/deb/changelog
    VERBATIM)
  list(APPEND TARN_MAN_PAGES ${dir}/tarn.1.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${TARN_MAN_PAGES})
install(FILES ${CMAKE_BINARY_DIR}/man/tarn.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/man/ko/tarn.1.gz DESTINATION share/man/ko/man1)
