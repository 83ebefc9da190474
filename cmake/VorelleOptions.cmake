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
elseif(NOT VORELLE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VORELLE_SANITIZE must be empty, 'address' or 'thread'")
endif()
