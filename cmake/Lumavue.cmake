# lumavue_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [GUI] [LABELS <labels...>])
# A GUI test runs under its own Xvfb server (xvfb-run), so the suite needs no display.
function(lumavue_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    LUMAVUE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMAVUE_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  if(T_GUI)
    add_test(NAME ${T_NAME}
      COMMAND xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" $<TARGET_FILE:${T_NAME}>)
    set(labels gui ${T_LABELS})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(labels logic ${T_LABELS})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM_PLUGIN_PATH=;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=0")
endfunction()

# lumavue_library(<name> [PUBLIC <deps...>] [PRIVATE <deps...>])
# Builds the folder's own sources (not those of sub-folders, which are libraries of their own)
# into one static library; a folder without sources yet becomes an interface library.
function(lumavue_library name)
  cmake_parse_arguments(L "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC lumavue_core ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE lumavue_core ${L_PUBLIC})
  endif()
endfunction()
