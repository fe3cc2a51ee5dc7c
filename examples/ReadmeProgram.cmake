# Fails unless DOC holds the text of PROGRAM whole: each program that the
# documentation shows (the README's minimal program, the guide's quick start
# and extension) is a file that CI builds and runs, so it cannot go stale.
#     cmake -DDOC=README.md -DPROGRAM=examples/minimal/main.cpp -P examples/ReadmeProgram.cmake
file(READ ${DOC} _doc)
file(READ ${PROGRAM} _program)
string(FIND "${_doc}" "${_program}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${DOC} does not show ${PROGRAM} as it stands: copy the file into it")
endif()
