# Gives each ctest entry its COST from the table in TestCosts.cmake.

# Gives the entries of the current directory their COST from the table.
function(ondrel_apply_test_costs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  set(pairs ${ONDREL_TEST_COSTS})
  while(pairs)
    list(POP_FRONT pairs name cost)
    if(name IN_LIST tests)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endwhile()
endfunction()

# Applies the table once the current directory has added all its entries.
function(ondrel_defer_test_costs)
  get_property(deferred DIRECTORY PROPERTY ONDREL_TEST_COSTS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ONDREL_TEST_COSTS_DEFERRED TRUE)
    cmake_language(DEFER CALL ondrel_apply_test_costs)
  endif()
endfunction()
