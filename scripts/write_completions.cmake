# Writes tarn's completion scripts for bash, zsh and fish into OUT_DIR.
# Usage: cmake -DTARN=/path/to/tarn -DOUT_DIR=/path/to/dir -P write_completions.cmake
if(NOT TARN OR NOT OUT_DIR)
  message(FATAL_ERROR "TARN and OUT_DIR must be set")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(entry IN ITEMS "bash=tarn.bash" "zsh=_tarn" "fish=tarn.fish")
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 shell)
  list(GET parts 1 file)
  execute_process(COMMAND "${TARN}" completion "${shell}"
    OUTPUT_FILE "${OUT_DIR}/${file}.tmp"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARN} completion ${shell} failed: ${status}")
  endif()
  file(RENAME "${OUT_DIR}/${file}.tmp" "${OUT_DIR}/${file}")
endforeach()
