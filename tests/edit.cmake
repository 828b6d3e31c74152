# vlptv edit: its frames in any order, the picture the preview shows, the table it keeps and the
# requests its server answers.
add_executable(edit_tests
    ${CMAKE_CURRENT_LIST_DIR}/edit_launcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/edit_objects_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/edit_server_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/edit_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_preview_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/random_access_test.cpp
)
target_link_libraries(edit_tests PRIVATE vlptv_edit_requests vlptv_rendering vlptv_test_support GTest::gtest_main)
target_compile_definitions(edit_tests PRIVATE VLPTV_TOOL="$<TARGET_FILE:vlptv>")
add_dependencies(edit_tests vlptv)
vlptv_warnings(edit_tests)
vlptv_test_headers(edit_tests)
gtest_discover_tests(edit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The page in Debian's chromium, headless, driven by Playwright (tests/browser, after npm ci
# there, as .ci/setup does). Natively only: its waits are sized for the program at full speed;
# the server's requests run under the sanitizers in edit_tests.
if(NOT VLPTV_SANITIZE)
    add_test(NAME edit_browser
             COMMAND node --test ${CMAKE_CURRENT_LIST_DIR}/browser/edit.test.mjs)
    set_tests_properties(edit_browser PROPERTIES ENVIRONMENT "VLPTV=$<TARGET_FILE:vlptv>"
                                                 LABELS browser TIMEOUT 600)
    # The page when requests fail, its other features, and the wait from a key to the picture.
    foreach(part faults features latency objects whole)
        add_test(NAME edit_browser_${part}
                 COMMAND node --test ${CMAKE_CURRENT_LIST_DIR}/browser/${part}.test.mjs)
        set_tests_properties(edit_browser_${part} PROPERTIES ENVIRONMENT "VLPTV=$<TARGET_FILE:vlptv>"
                                                             LABELS browser TIMEOUT 900)
    endforeach()
endif()

# vlptv edit as a process: its port, its table's lock, what it refuses at start, what it keeps
# when stopped or killed, and its answers while another program floods the port; and its
# pictures and its tracking's progress on real videos.
add_executable(edit_program_tests ${CMAKE_CURRENT_LIST_DIR}/edit_frames_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/edit_program_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/edit_track_progress_test.cpp)
# (vlptv_edit brings cpp-httplib, for the client.)
target_link_libraries(edit_program_tests PRIVATE vlptv_edit vlptv_test_support GTest::gtest_main)
target_compile_definitions(edit_program_tests PRIVATE VLPTV_TOOL="$<TARGET_FILE:vlptv>")
add_dependencies(edit_program_tests vlptv)
vlptv_warnings(edit_program_tests)
vlptv_test_headers(edit_program_tests)
gtest_discover_tests(edit_program_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
