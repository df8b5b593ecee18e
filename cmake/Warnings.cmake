# One warnings target for every project target. Warnings are errors where
# ZEK_WERROR is on (every preset, so CI); a plain build only reports them.
add_library(zek_warnings INTERFACE)
target_compile_options(zek_warnings INTERFACE -Wall -Wextra $<$<BOOL:${ZEK_WERROR}>:-Werror>)
