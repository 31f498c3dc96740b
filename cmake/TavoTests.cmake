# A program's cases share processes: the program is registered as `shards` CTest tests, each running
# every shards-th case (GoogleTest's sharding) in one process, so that the sanitizers' and the
# toolkit's start-up is paid once per shard; ctest runs the shards side by side and names the one that
# failed, whose output lists its failed cases.
# The folders give the programs that take longest more shards, so that no shard holds up its label.
# VPCD: the cases take the machine's vpcd lock (tests/support/SoftCardReaders.h), so they run one at a
# time whatever the shards; ctest then runs these shards one at a time too (its resource lock "vpcd"),
# so that a shard's time-out counts its own cases, not its wait for the lock while another shard holds
# it. Their shards are kept small, so that none comes near the time-out on a slow, loaded machine.
set(tavo_default_shards_unit 1)
set(tavo_default_shards_gui 2)
set(tavo_default_shards_system 2)
function(tavo_shared_process_tests exe label shards)
  cmake_parse_arguments(S "VPCD" "" "" ${ARGN})
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name "${exe}[${number}/${shards}]")
    add_test(NAME ${name} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 900
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    if(S_VPCD)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK vpcd)
    endif()
  endforeach()
endfunction()

# Test executables of one folder: *Test.cpp are unit tests, *GuiTest.cpp run under a display,
# *SystemTest.cpp need the daemons and stand-ins that scripts/test starts; with GUI_SYSTEM they also
# get the display and the GUI test main (dialogs against the real card manager). *InProcessSystemTest.cpp
# run the program's own application object in the test process (tests/app/InProcessApp.h), on the
# display and with the daemons, in a program of their own.
# UNIT_SHARDS, GUI_SHARDS, SYSTEM_SHARDS, INPROCESS_SHARDS: how many processes share the cases of that
# program (above); VPCD: its system and in-process cases take the vpcd lock (above).
# SUBDIRS: subfolders whose tests join the folder's programs (a library's SUBDIRS, mirrored).
function(tavo_folder_tests prefix)
  cmake_parse_arguments(T "GUI_SYSTEM;VPCD" "UNIT_SHARDS;GUI_SHARDS;SYSTEM_SHARDS;INPROCESS_SHARDS" "LIBS;SUBDIRS"
                        ${ARGN})
  set(vpcd "")
  if(T_VPCD)
    set(vpcd VPCD)
  endif()
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(d ${T_SUBDIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*Test.cpp)
  endforeach()
  file(GLOB all CONFIGURE_DEPENDS ${globs})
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
      string(TOUPPER ${label} upper)
      set(shards ${T_${upper}_SHARDS})
      if(NOT shards)
        set(shards ${tavo_default_shards_${label}})
      endif()
      set(lock "")
      if(label STREQUAL "system")
        set(lock ${vpcd})
      endif()
      tavo_shared_process_tests(${exe} ${label} ${shards} ${lock})
    endif()
  endforeach()
  if(inprocess)
    set(exe ${prefix}_inprocess_tests)
    add_executable(${exe} ${inprocess})
    target_link_libraries(${exe} PRIVATE tavo_test_gui_main ${T_LIBS} tavo_standins tavo_test_support GTest::gmock)
    tavo_test_program_options(${exe})
    # Each case starts the application object anew, so its cases share processes too.
    set(shards ${T_INPROCESS_SHARDS})
    if(NOT shards)
      set(shards 4)
    endif()
    tavo_shared_process_tests(${exe} system ${shards} ${vpcd})
  endif()
endfunction()
