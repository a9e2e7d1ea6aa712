# Build rules shared by every folder: warnings, sanitizers, one static library per folder,
# and one test executable per top folder and kind of test.

set(PRV_WARNINGS -Wall -Wextra)
# GCC 12 reports false -Wrestrict overlaps in inlined std::string concatenation at -O2.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND PRV_WARNINGS -Wno-restrict)
endif()

set(PRV_SANITIZER_FLAGS)
if(PRV_FUZZ)
  # Every library carries libFuzzer's coverage hooks and both sanitizers; only the fuzz
  # executables link the fuzzer's own main.
  set(PRV_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined
                          -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${PRV_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
elseif(PRV_SANITIZE)
  set(PRV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                          -fno-omit-frame-pointer)
  add_compile_options(${PRV_SANITIZER_FLAGS})
  add_link_options(${PRV_SANITIZER_FLAGS})
endif()

# Every symbol of the shared libraries is bound when a program starts (and the tables of those
# bindings are read-only from then on), not at its first call: a first call then costs no
# lookup through the libraries' symbol tables, and no table can be overwritten later.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_link_options(-Wl,-z,now -Wl,-z,relro)
endif()

# CI builds carry no debug info so that they stay fast; local test builds keep a little.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  if(DEFINED ENV{CI})
    set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g0" CACHE STRING "" FORCE)
    set(CMAKE_C_FLAGS_DEBUG "-O1 -g0" CACHE STRING "" FORCE)
  else()
    set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1" CACHE STRING "" FORCE)
    set(CMAKE_C_FLAGS_DEBUG "-O1 -g1" CACHE STRING "" FORCE)
  endif()
endif()

# prv_library(<name> DIR <folder> [QT] [DEPS <targets>...])
# A static library of every .cpp (and .ui) file directly in <folder>. While the folder holds
# no sources yet the target is an interface library, so dependants can name it already.
function(prv_library name)
  cmake_parse_arguments(ARG "QT" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.c")
  file(GLOB forms CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.ui")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h")
  if(sources)
    add_library(${name} STATIC ${sources} ${headers} ${forms})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${PRV_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
      # Ninja reruns moc only for the files of its last run, so a header added later (with
      # Q_OBJECT) would never be seen: when the set of headers and forms changes, drop the
      # generator's stamp so that it runs again.
      set(autogenInputs "${headers};${forms}")
      if(DEFINED PRV_AUTOGEN_INPUTS_${name} AND NOT PRV_AUTOGEN_INPUTS_${name} STREQUAL autogenInputs)
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
      endif()
      set(PRV_AUTOGEN_INPUTS_${name} "${autogenInputs}" CACHE INTERNAL "")
      target_link_libraries(${name} PUBLIC Qt6::Widgets Qt6::PrintSupport)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    if(ARG_QT)
      target_link_libraries(${name} INTERFACE Qt6::Widgets Qt6::PrintSupport)
    endif()
  endif()
endfunction()

# prv_test_group(<top> DEPS <targets>...)
# Collects tests/<top>/**/*_test.cpp into one executable per kind: files ending in
# _gui_test.cpp are GUI tests (run offscreen), _e2e_test.cpp end-to-end tests, the rest unit
# tests. Every discovered test carries the labels <top> and <kind>.
function(prv_test_group top)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${top}/*_test.cpp")
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${top}/*_fixture.cpp")
  set(gui ${all})
  list(FILTER gui INCLUDE REGEX "_gui_test\\.cpp$")
  set(e2e ${all})
  list(FILTER e2e INCLUDE REGEX "_e2e_test\\.cpp$")
  set(unit ${all})
  list(FILTER unit EXCLUDE REGEX "_(gui|e2e)_test\\.cpp$")
  foreach(kind unit gui e2e)
    if(NOT ${kind})
      continue()
    endif()
    set(exe test_${top}_${kind})
    add_executable(${exe} ${${kind}} ${helpers})
    target_compile_options(${exe} PRIVATE ${PRV_WARNINGS})
    if(PRV_SANITIZE)
      # The sanitizers watch the code under test, which the libraries carry instrumented; the
      # test sources themselves are compiled plain, which halves their build time. The
      # executables still link the sanitizer runtimes.
      target_compile_options(${exe} PRIVATE -fno-sanitize=all)
    endif()
    set_target_properties(${exe} PROPERTIES AUTOMOC ON AUTOUIC ON)
    if(kind STREQUAL "unit")
      target_link_libraries(${exe} PRIVATE prv_test_main_unit)
    else()
      target_link_libraries(${exe} PRIVATE prv_test_main_gui)
    endif()
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} prv_testsupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      TEST_PREFIX "${top}.${kind}."
      TEST_LIST ${exe}_TESTS
      PROPERTIES TIMEOUT 300)
    # List-valued properties do not survive the discovery's argument passing; set them in a
    # file of our own that ctest reads after the discovered tests.
    set(props "${CMAKE_CURRENT_BINARY_DIR}/${exe}_props.cmake")
    file(WRITE ${props}
      "if(${exe}_TESTS)\n"
      "  set_tests_properties(\${${exe}_TESTS} PROPERTIES\n"
      "    LABELS \"${top};${kind}\"\n"
      "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;PRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};PRV_BINARY_DIR=${PROJECT_BINARY_DIR}\")\n"
      # The kill and power-cut tests bound their runs by time too; their limit leaves room for
      # the least number of runs on a loaded machine.
      "  foreach(t IN LISTS ${exe}_TESTS)\n"
      "    if(t MATCHES \"(Kill|Crash|PowerLoss)\")\n"
      "      set_tests_properties(\"\${t}\" PROPERTIES TIMEOUT 900)\n"
      "    endif()\n"
      "  endforeach()\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  endforeach()
endfunction()
