# ---------------------------------------------------------------------------
# Hardening, as Debian builds its own packages: a position-independent
# executable, full RELRO with immediate binding, stack protector, fortified
# libc calls (they need optimisation, so not in Debug builds) and format
# strings checked. Start-up stays cheap because nothing heavy is linked in:
# libstdc++ is static but small after --gc-sections, relative relocations
# are packed (DT_RELR), and libyaml, libcrypto and libcurl are loaded with
# dlopen only by the commands that need them; --as-needed keeps libraries
# nothing uses (the maths library g++ adds) out of the start. The baseline
# program gets the same flags.
# ---------------------------------------------------------------------------
include(CheckLinkerFlag)
set(TARN_HARDENING_COMPILE_FLAGS -fPIE -fstack-protector-strong -Wformat -Werror=format-security)
set(TARN_EXE_LINK_FLAGS -pie -Wl,-z,relro -Wl,-z,now -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TARN_HAVE_PACKED_RELOCS)
if(TARN_HAVE_PACKED_RELOCS)
  list(APPEND TARN_EXE_LINK_FLAGS -Wl,-z,pack-relative-relocs)
endif()
add_compile_options(${TARN_HARDENING_COMPILE_FLAGS})
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
# ---------------------------------------------------------------------------
