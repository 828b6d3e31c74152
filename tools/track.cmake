# vlptv track: follows an object from keyframes with OpenCV's CSRT tracker and fills the region
# table. Included by the top-level CMakeLists after vlptv_tools is defined.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs videoio tracking objdetect video)

# The tracking engine, the request and the outputs. track_command.cpp is the one part that
# reads a video file (tools/frames.h), so that programs using only the engine link without it.
target_sources(vlptv_tools PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/track.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_command.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_faces.cpp
    ${CMAKE_CURRENT_LIST_DIR}/track_review.cpp
)
# OpenCV's imported targets carry its headers as system headers: their C++20 deprecation
# warnings stay out of the project's -Werror builds.
target_link_libraries(vlptv_tools PUBLIC ${OpenCV_LIBS})

if(NOT VLPTV_SANITIZE AND NOT VLPTV_TSAN)
    find_package(benchmark REQUIRED)
    # The clips of the tracking tests, made in memory.
    add_executable(bench_track ${CMAKE_SOURCE_DIR}/bench/bench_track.cpp
                               ${CMAKE_SOURCE_DIR}/tests/track_clips.cpp)
    target_link_libraries(bench_track PRIVATE vlptv_tools benchmark::benchmark)
    vlptv_warnings(bench_track)
endif()
