# Test executables of one folder: *Test.cpp are unit tests, *GuiTest.cpp run under a display,
# *SystemTest.cpp need the daemons and stand-ins that scripts/test starts; with GUI_SYSTEM they also
# get the display and the GUI test main (dialogs against the real card manager). *InProcessSystemTest.cpp
# run the program's own application object in the test process (tests/app/InProcessApp.h), on the
# display and with the daemons, in a program of their own whose cases share a few processes.
function(tavo_folder_tests prefix)
  cmake_parse_arguments(T "GUI_SYSTEM" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  set(unit "")
  set(gui "")
  set(system "")
  set(inprocess "")
  foreach(f ${all})
    if(f MATCHES "GuiTest\\.cpp$")
      list(APPEND gui ${f})
    elseif(f MATCHES "InProcessSystemTest\\.cpp$")
      list(APPEND inprocess ${f})
    elseif(f MATCHES "SystemTest\\.cpp$")
      list(APPEND system ${f})
    else()
      list(APPEND unit ${f})
    endif()
  endforeach()
  foreach(label unit gui system)
    if(${label})
      set(exe ${prefix}_${label}_tests)
      add_executable(${exe} ${${label}})
      if(label STREQUAL "gui" OR (label STREQUAL "system" AND T_GUI_SYSTEM))
        target_link_libraries(${exe} PRIVATE tavo_test_gui_main)
      else()
        target_link_libraries(${exe} PRIVATE tavo_test_main)
      endif()
      target_link_libraries(${exe} PRIVATE ${T_LIBS} tavo_standins tavo_test_support GTest::gmock)
      tavo_test_program_options(${exe})
      gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS ${label} TIMEOUT 180)
    endif()
  endforeach()
  if(inprocess)
    set(exe ${prefix}_inprocess_tests)
    add_executable(${exe} ${inprocess})
    target_link_libraries(${exe} PRIVATE tavo_test_gui_main ${T_LIBS} tavo_standins tavo_test_support GTest::gmock)
    tavo_test_program_options(${exe})
    # Each case starts the application object anew, so cases share a process: a few GoogleTest shards
    # run side by side, each given the time of its cases (which may wait for the vpcd readers).
    set(shards 4)
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${exe}/shard${shard} COMMAND ${exe})
      set_tests_properties(${exe}/shard${shard} PROPERTIES LABELS system TIMEOUT 900
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()
