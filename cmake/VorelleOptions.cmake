# Compile options shared by every target of the project.
# Warnings are errors in CI and scripts/test.sh; off by default, so a newer compiler's new
# warnings do not stop someone else's build.
option(VORELLE_WERROR "Treat compiler warnings as errors" OFF)

add_library(vorelle_options INTERFACE)
if(VORELLE_WERROR)
    target_compile_options(vorelle_options INTERFACE -Werror)
endif()
target_compile_options(vorelle_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    # Every floating-point operation is rounded on its own: nothing is fused or contracted.
    -ffp-contract=off -fno-fast-math
)

if(VORELLE_SANITIZE STREQUAL "address")
    target_compile_options(vorelle_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vorelle_options INTERFACE -fsanitize=address,undefined)
    target_compile_definitions(vorelle_options INTERFACE VORELLE_SANITIZED_BUILD)
elseif(VORELLE_SANITIZE STREQUAL "thread")
    target_compile_options(vorelle_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vorelle_options INTERFACE -fsanitize=thread)
    target_compile_definitions(vorelle_options INTERFACE VORELLE_SANITIZED_BUILD)
elseif(VORELLE_SANITIZE STREQUAL "fuzzer")
    # libFuzzer targets (clang only): the libraries instrumented for the fuzzer, with ASan and
    # UBSan; each fuzz target links the fuzzer's own main.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VORELLE_SANITIZE=fuzzer needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    target_compile_options(vorelle_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    target_link_options(vorelle_options INTERFACE -fsanitize=address,undefined)
    target_compile_definitions(vorelle_options INTERFACE VORELLE_SANITIZED_BUILD)
elseif(NOT VORELLE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VORELLE_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
