# One warnings target for every project target: warnings are errors.
add_library(zek_warnings INTERFACE)
target_compile_options(zek_warnings INTERFACE -Wall -Wextra -Werror)
