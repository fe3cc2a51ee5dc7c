# Fails unless README holds the text of PROGRAM whole: the quick start that the
# README shows is the program CI builds and runs, so it cannot go stale.
#     cmake -DREADME=README.md -DPROGRAM=examples/consumer/main.cpp -P ReadmeQuickStart.cmake
file(READ ${README} _readme)
file(READ ${PROGRAM} _program)
string(FIND "${_readme}" "${_program}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${PROGRAM} as it stands: copy the file into its quick start")
endif()
