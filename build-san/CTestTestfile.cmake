# CMake generated Testfile for 
# Source directory: /work/wt/transport
# Build directory: /work/wt/transport/build-san
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/transport/build-san/corvane_tests[1]_include.cmake")
