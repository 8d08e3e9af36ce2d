cmake_minimum_required(VERSION 3.20)
# Checks the includes of a tree against the folders' graph without
# configuring it: cmake -DROOT=<tree> -P cmake/VantuoGraphCheck.cmake
# (the graph's own test runs it on scratch trees).
if(NOT ROOT)
  get_filename_component(ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/VantuoGraph.cmake)
vantuo_check_graph(ROOT ${ROOT})
