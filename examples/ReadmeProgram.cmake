# Fails unless README holds the text of PROGRAM whole: each program that the
# README shows (the minimal program, the quick start) is a file that CI builds
# and runs, so it cannot go stale.
#     cmake -DREADME=README.md -DPROGRAM=examples/minimal/main.cpp -P examples/ReadmeProgram.cmake
file(READ ${README} _readme)
file(READ ${PROGRAM} _program)
string(FIND "${_readme}" "${_program}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${PROGRAM} as it stands: copy the file into the README")
endif()
