# Toolchain for the 32-bit Intel build (preset "i386", into build-i386/).
#
# The host the plugin was made for runs 32-bit code: handles, the wrapped
# reference of an instance and the words of the host's records are 4 bytes
# there, and a CGRect is four 4-byte floats. This build shows the code lays
# them out that way. It needs Debian's g++-multilib and the :i386 development
# packages of every dependency (./zek test --i386 installs them).
#
# SSE2 arithmetic rather than the x87 unit, so that floating-point results
# (a 64-bit value rounded to a 32-bit float, seconds truncated toward zero)
# are bit for bit those of the x86_64 build. SSE2 has no 64-bit integer
# conversions in 32-bit mode, so those still pass through the x87 unit, and
# GCC may then use the unrounded 80-bit value (a 2^53 + 1 read back from a
# double as 2^53 + 1); -ffloat-store makes every conversion round as written.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(zek_i386_flags "-m32 -msse2 -mfpmath=sse -ffloat-store")
set(CMAKE_C_FLAGS_INIT "${zek_i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${zek_i386_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries and pkg-config files of the i386 packages only; headers are the
# shared /usr/include (multi-arch) plus /usr/include/i386-linux-gnu.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS OFF)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB32_PATHS ON)
