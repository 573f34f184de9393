# quillon-jack's DSP load per instance beside the engine's own cost (jack_bench.cpp), where
# quillon-jack is built; it starts a jackd of its own for the server's figures.
if(TARGET quillon_jack AND NOT WIN32)
  find_program(QUILLON_JACKD jackd)
  add_executable(quillon-jack-bench ${CMAKE_CURRENT_LIST_DIR}/jack_bench.cpp)
  target_include_directories(quillon-jack-bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(quillon-jack-bench PRIVATE quillon_jack quillon_warnings
                        benchmark::benchmark)
  target_compile_definitions(quillon-jack-bench PRIVATE QUILLON_JACKD="${QUILLON_JACKD}"
                             QUILLON_JACK_PATH="$<TARGET_FILE:quillon-jack>")
  add_dependencies(quillon-jack-bench quillon-jack)
endif()
