# Tests: the unit tests (GoogleTest, beside the code as *_test.cpp), the
# end-to-end tests (every tests/e2e/test_*.py runs the built binary), and the
# test variant of the executable whose release addresses can be pointed at
# local servers.
if(TARN_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_executable(tarn_unit ${TARN_TEST_SOURCES} $<TARGET_OBJECTS:tarn_endpoints>)
  target_link_libraries(tarn_unit PRIVATE tarncore GTest::gtest GTest::gtest_main)
  target_include_directories(tarn_unit PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(TARN_SANITIZE)
    target_compile_options(tarn_unit PRIVATE ${TARN_SANITIZE_FLAGS})
  endif()
  include(GoogleTest)
  gtest_discover_tests(tarn_unit DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TARN_STANDINS=${CMAKE_SOURCE_DIR}/tests/standins")

  # End-to-end tests: every tests/e2e/test_*.py runs the built binary.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB TARN_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
  foreach(test_file ${TARN_E2E_TESTS})
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME e2e.${test_name} COMMAND ${Python3_EXECUTABLE} ${test_file})
    set_tests_properties(e2e.${test_name} PROPERTIES TIMEOUT 900
      ENVIRONMENT "TARN_BIN=$<TARGET_FILE:tarn>;TARN_BUILD_DIR=${CMAKE_BINARY_DIR};TARN_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARN_SANITIZED=$<BOOL:${TARN_SANITIZE}>")
  endforeach()
endif()

# Self-update tests: a second executable, the same program except that its
# release addresses, CA bundle and time limits can be pointed at local servers
# through TARN_TEST_* environment variables. The shipped tarn never reads them.
if(TARN_BUILD_TESTS)
  add_library(tarn_endpoints_test OBJECT src/update/endpoints.cpp)
  target_include_directories(tarn_endpoints_test PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(tarn_endpoints_test PRIVATE ${TARN_WARNINGS})
  target_compile_definitions(tarn_endpoints_test PRIVATE TARN_TEST_ENDPOINTS=1)
  add_executable(tarn_testendpoints src/main.cpp $<TARGET_OBJECTS:tarn_endpoints_test>)
  target_link_libraries(tarn_testendpoints PRIVATE tarncore)
  target_compile_options(tarn_testendpoints PRIVATE ${TARN_WARNINGS})
  if(TARN_SANITIZE)
    target_compile_options(tarn_endpoints_test PRIVATE ${TARN_SANITIZE_FLAGS})
    target_compile_options(tarn_testendpoints PRIVATE ${TARN_SANITIZE_FLAGS})
    target_sources(tarn_testendpoints PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/sanitizer_hooks.cpp)
  else()
    target_link_options(tarn_testendpoints PRIVATE ${TARN_EXE_LINK_FLAGS})
  endif()
  if(TEST e2e.test_update)
    # Builds the next release once with scripts/release.sh before its cases run.
    set_tests_properties(e2e.test_update PROPERTIES TIMEOUT 1200)
  endif()
  if(TEST e2e.test_ssh_config_values)
    # About a hundred applies, each asking the vault stand-in several times.
    set_tests_properties(e2e.test_ssh_config_values PROPERTIES TIMEOUT 900)
  endif()
  foreach(real_server_test e2e.test_real_vault e2e.test_real_vault_standin)
    if(TEST ${real_server_test})
      # Against an OpenBao dev server of their own (tests/e2e/real_vault.py),
      # each client run a start of its large executable.
      set_tests_properties(${real_server_test} PROPERTIES TIMEOUT 900)
    endif()
  endforeach()
  if(TEST e2e.test_backup_restore)
    # Many backups and restores, each a few dozen calls to the vault stand-in;
    # minutes on a loaded two-core machine.
    set_tests_properties(e2e.test_backup_restore PROPERTIES TIMEOUT 900)
  endif()
endif()
