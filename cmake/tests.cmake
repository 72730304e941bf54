# Unit tests: tests/<package folder without src/>/*_test.cpp become one GoogleTest
# binary per package, linked with that package.
get_property(pkgs GLOBAL PROPERTY QUILL_PACKAGES)
foreach(entry IN LISTS pkgs)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 dir)
  string(REGEX REPLACE "^src/" "" rel "${dir}")
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${rel}/*_test.cpp)
  if(tsrcs)
    add_executable(test_${name} ${tsrcs})
    target_link_libraries(test_${name} PRIVATE q_${name} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endforeach()

# The logger's tests parse the JSON lines they capture.
if(TARGET test_logger)
  target_link_libraries(test_logger PRIVATE nlohmann_json::nlohmann_json)
endif()

# End-to-end tests start the built binary exactly as the agent does.
file(GLOB e2e_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
if(e2e_srcs)
  add_executable(test_e2e ${e2e_srcs})
  target_link_libraries(test_e2e PRIVATE GTest::gtest GTest::gtest_main Threads::Threads
                                         nlohmann_json::nlohmann_json)
  target_include_directories(test_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
  target_compile_definitions(test_e2e PRIVATE QUILLMERE_BINARY="$<TARGET_FILE:quillmere>"
                                              QUILLMERE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(test_e2e quillmere)
  gtest_discover_tests(test_e2e DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
