# The launch end to end: the real program, a click on the list, Enter, and the stand-in
# interpreter's record of what ran. Included by this folder's CMakeLists.txt.
if(TARGET brakmoor AND TARGET cmd-standin)
  add_test(NAME e2e_launch
           COMMAND ${E2E_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/launch_e2e.py --binary $<TARGET_FILE:brakmoor>
                   --standin $<TARGET_FILE:cmd-standin> --artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts/launch)
  set_tests_properties(e2e_launch PROPERTIES TIMEOUT 300 LABELS "display;e2e;no-asan"
                       ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endif()
