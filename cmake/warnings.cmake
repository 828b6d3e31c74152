# The project's warnings, on both toolchains. They are errors only when VLPTV_WERROR is on, as in
# the project's own runs (run.sh, CI): a user's plain build must not fail on a compiler's false
# alarm at some optimisation level.
option(VLPTV_WERROR "Treat compiler warnings as errors" OFF)

function(vlptv_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(VLPTV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
