# Compiler settings shared by every target of the project.
add_library(kxv_flags INTERFACE)
target_compile_options(kxv_flags INTERFACE
  -ffp-contract=off
  -Wall -Wextra -Wpedantic)
# Warnings stop the build in continuous integration (make with CI=true sets KXV_WERROR), not on
# every developer's compiler: a newer compiler's new warning must not break a user's build.
if(KXV_WERROR)
  target_compile_options(kxv_flags INTERFACE -Werror)
endif()

# ASan + UBSan: the code under test (the library and the tool's media layer) is instrumented
# through kxv_sanitize; every executable links the runtimes through kxv_flags. Test and CLI
# glue code is left uninstrumented, which halves the sanitizer build.
add_library(kxv_sanitize INTERFACE)
if(KXV_SANITIZE)
  target_compile_options(kxv_sanitize INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                         -fno-omit-frame-pointer)
  target_link_options(kxv_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KXV_TSAN)
  target_compile_options(kxv_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kxv_flags INTERFACE -fsanitize=thread)
endif()

# One translation unit per instruction set: the file name suffix picks the -m flags,
# so the library itself stays baseline x86-64.
function(kxv_apply_isa_flags)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS
                                  "-mavx512f;-mavx512bw;-mavx512dq;-mavx512vl;-mavx2;-mfma;-mbmi;-mbmi2;-mpopcnt")
    elseif(src MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-mbmi;-mbmi2;-mpopcnt")
    elseif(src MATCHES "_avx\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx")
    elseif(src MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(src MATCHES "_ssse3\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mssse3")
    elseif(src MATCHES "_sse3\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse3")
    elseif(src MATCHES "_sse2\\.cpp$")
      # The x86-64 baseline: stated, so that the unit stays SSE2 if the baseline flags change.
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse2")
    endif()
    # Vector loops start on a 32-byte boundary: a short loop whose closing branch falls just past
    # a 64-byte line otherwise runs up to 30 % slower, and where it falls moves with every change
    # elsewhere in the library.
    if(src MATCHES "/x86/")
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS "-falign-loops=32")
    endif()
  endforeach()
endfunction()

if(KXV_BUILD_FUZZ)
  # The library is instrumented for coverage; each harness links the fuzzer driver itself.
  target_compile_options(kxv_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(kxv_flags INTERFACE -fsanitize=address,undefined)
endif()
