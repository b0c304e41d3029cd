# libFuzzer harness, built only when the compiler supports -fsanitize=fuzzer
# (clang). Seed it with make_seed.py; run it by hand:
#   word_fuzz -max_total_time=60 CORPUS_DIR
if(QX_HAVE_LIBFUZZER)
  add_executable(word_fuzz ${CMAKE_CURRENT_LIST_DIR}/word_fuzz.cpp ${QX_READER_WORD_SOURCES} ${QX_READER_RTF_SOURCES})
  target_compile_options(word_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(word_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(word_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(word_fuzz PRIVATE qx_cfb qx_text ZLIB::ZLIB PkgConfig::QX_RTF_IMAGING)
endif()
