# ZERAVURE_SANITIZE: AddressSanitizer (with leak detection) and
# UndefinedBehaviorSanitizer over everything built here, tests included.
if(ZERAVURE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ZERAVURE_SANITIZE_THREAD: ThreadSanitizer over everything built here, for
# the threaded scan and the time-range pool shared between threads.
if(ZERAVURE_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# ZERAVURE_BUILD_FUZZ: the libraries get coverage instrumentation and the
# sanitizers; the fuzz targets link the libFuzzer driver (fuzz/CMakeLists.txt).
if(ZERAVURE_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
