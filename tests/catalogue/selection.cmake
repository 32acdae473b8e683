# Map selection: pictures from real archives, textures on real sprites under Xvfb.
if(TARGET catalogue AND TARGET catalogue_test_env)
  add_executable(catalogue_selection_test ${CMAKE_CURRENT_LIST_DIR}/selection_test.cpp)
  target_link_libraries(catalogue_selection_test PRIVATE catalogue catalogue_test_env GTest::gtest_main)
  target_compile_definitions(catalogue_selection_test PRIVATE BRAKMOOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(catalogue_selection_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS display)
endif()
