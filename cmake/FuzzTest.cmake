# A short fuzz run as a test, where clang with libFuzzer, ASan and UBSan is installed. The fuzz
# target is built by scripts/fuzz.sh in its own folder with clang, whatever compiles this build.
find_program(VELLUMO_FUZZ_CXX NAMES clang++ clang++-14)
set(VELLUMO_FUZZ_SECONDS 60 CACHE STRING "Length of the fuzz run that ctest does")
if(VELLUMO_FUZZ_CXX AND NOT VELLUMO_BUILD_FUZZ)
  set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe_dir}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${VELLUMO_FUZZ_CXX} -fsanitize=fuzzer,address,undefined ${probe_dir}/probe.cpp -o ${probe_dir}/probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    add_test(NAME fuzz_engine_short COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh ${VELLUMO_FUZZ_SECONDS})
    set_tests_properties(fuzz_engine_short PROPERTIES
      TIMEOUT 900
      LABELS fuzz
      ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz-build;FUZZ_CXX=${VELLUMO_FUZZ_CXX}")
  else()
    message(STATUS "clang cannot build libFuzzer targets here: no fuzz test")
  endif()
endif()
