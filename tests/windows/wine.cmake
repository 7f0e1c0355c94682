# Windows programs run here under Wine, in one prefix per build tree: a setup test makes it
# and starts its wineserver for good before the first of them, so that no test waits out its
# creation or meets a wineserver on its way out, and a cleanup test shuts it down after the
# last, whatever their outcome, so that no Wine process outlives them.
find_program(WINE wine)
# The scripts beside this file, fixed here: a function sees its caller's folder.
set(wine_scripts ${CMAKE_CURRENT_LIST_DIR})

function(wine_environment test prefix)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               "WINEPREFIX=${prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
endfunction()

function(add_wine_prefix prefix)
  add_test(NAME wine_prefix COMMAND ${wine_scripts}/start_wine.sh ${prefix})
  # A fresh prefix takes Wine some seconds, a minute on a slow machine.
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  wine_environment(wine_prefix ${prefix})
  add_test(NAME wine_shutdown COMMAND ${wine_scripts}/stop_wine.sh ${prefix})
  set_tests_properties(wine_shutdown PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 120)
endfunction()

function(run_under_wine test prefix)
  wine_environment(${test} ${prefix})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
endfunction()
