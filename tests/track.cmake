# vlptv track: the tracking engine on clips made in memory with a known true box per frame, the
# request, the region file and the review outputs, and the command on files ffmpeg makes.
# The clips made in memory and from real photographs with their true boxes, built once for the
# suites below and the tracking benchmarks.
add_library(vlptv_track_fixtures STATIC
    ${CMAKE_CURRENT_LIST_DIR}/track_clips.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_real.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_people.cpp
)
target_link_libraries(vlptv_track_fixtures PUBLIC vlptv_cli_tracking)
vlptv_warnings(vlptv_track_fixtures)

add_executable(track_tests
    ${CMAKE_CURRENT_LIST_DIR}/track_real_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_fixtures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_request_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_written_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_output_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_faces_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_face_detector_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_command_test.cpp
)
target_link_libraries(track_tests PRIVATE vlptv_track_fixtures vlptv_test_support GTest::gtest_main)
vlptv_warnings(track_tests)
vlptv_test_headers(track_tests)
# Whole clips through OpenCV's trackers (label clips) take minutes under the sanitizers, which
# have the engine's own rules to check through the fake trackers: they run in the native tree.
set(track_clip_tests "*TrackFixture.*:TrackClips.*:TrackFaces.*:TrackReal.*")
gtest_discover_tests(track_tests TEST_FILTER "-${track_clip_tests}" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600)
gtest_discover_tests(track_tests TEST_FILTER "${track_clip_tests}" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600 LABELS clips)

# The same command run as a user runs it.
# With --whole, a video longer than a region file holds, tracked and rendered.
add_executable(track_cli_tests ${CMAKE_CURRENT_LIST_DIR}/track_cli_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/whole_length_test.cpp)
target_link_libraries(track_cli_tests PRIVATE vlptv_cli_tracking vlptv_test_support GTest::gtest_main)
target_compile_definitions(track_cli_tests PRIVATE VLPTV_TOOL="$<TARGET_FILE:vlptv>")
add_dependencies(track_cli_tests vlptv vlptv-track)
vlptv_warnings(track_cli_tests)
gtest_discover_tests(track_cli_tests TEST_FILTER "-WholeLength.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600)
# 12,000 frames tracked and rendered twice: room for a loaded machine, and run once, in the
# native tree (label long).
gtest_discover_tests(track_cli_tests TEST_FILTER "WholeLength.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 1800 LABELS long)

# One table per object: --faces on a fixture of two people made from real photographs, objects
# keyed by name, run as a user runs them.
add_executable(track_people_tests ${CMAKE_CURRENT_LIST_DIR}/track_people_test.cpp)
target_link_libraries(track_people_tests PRIVATE vlptv_track_fixtures vlptv_test_support GTest::gtest_main)
target_compile_definitions(track_people_tests PRIVATE VLPTV_TOOL="$<TARGET_FILE:vlptv>")
add_dependencies(track_people_tests vlptv vlptv-track)
vlptv_warnings(track_people_tests)
# The people tracked through whole clips run in the native tree (label clips); the names, in all.
gtest_discover_tests(track_people_tests TEST_FILTER "TrackPeople.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600 LABELS clips)
gtest_discover_tests(track_people_tests TEST_FILTER "-TrackPeople.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600)
