# Warnings are errors on both toolchains.
function(vlptv_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Werror)
endfunction()
