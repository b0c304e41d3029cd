# libFuzzer harness, built only when the compiler supports -fsanitize=fuzzer
# (clang). Run it by hand: rtf_fuzz -max_total_time=60 CORPUS_DIR
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
  #include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  QX_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(QX_HAVE_LIBFUZZER)
  add_executable(rtf_fuzz ${CMAKE_CURRENT_LIST_DIR}/rtf_fuzz.cpp ${QX_READER_RTF_SOURCES})
  target_compile_options(rtf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(rtf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(rtf_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(rtf_fuzz PRIVATE qx_text PkgConfig::QX_RTF_IMAGING)
endif()
