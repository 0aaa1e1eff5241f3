# VORLEN_SANITIZE: everything is built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report aborts the process, so a test that
# triggers one fails.
# VORLEN_FUZZ (clang only, implies VORLEN_SANITIZE): the code is also
# instrumented for libFuzzer and tests/fuzz/ builds one fuzzer per parser.
option(VORLEN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VORLEN_FUZZ "Build the libFuzzer targets of tests/fuzz (needs clang)" OFF)

if(VORLEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VORLEN_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(VORLEN_SANITIZE ON CACHE BOOL "" FORCE)
endif()

if(VORLEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Qt's own leaks are listed in tests/sanitizers/lsan.supp.
  set(VORLEN_SANITIZER_TEST_ENV
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(VORLEN_FUZZ)
    # Coverage feedback for the fuzzers from every library they link.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
