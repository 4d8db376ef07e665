# The man page and the bash completion of brenlow, both read from the built
# program's own --help (cmake/brenlow_command_line.py), so that a command or
# an option added to it shows up in them without an edit here.
option(BRENLOW_MAN_PAGE "Generate the man page of brenlow with help2man and install it" ON)
option(BRENLOW_BASH_COMPLETION "Generate the bash completion of brenlow and install it" ON)

if(NOT BRENLOW_MAN_PAGE AND NOT BRENLOW_BASH_COMPLETION)
  return()
endif()

find_program(BRENLOW_BUILD_PYTHON NAMES python3 HINTS /usr/bin)
if(NOT BRENLOW_BUILD_PYTHON)
  message(FATAL_ERROR "python3 is needed to make the man page and the bash completion: install it "
                      "(scripts/bootstrap does), or configure with -DBRENLOW_MAN_PAGE=OFF "
                      "-DBRENLOW_BASH_COMPLETION=OFF")
endif()

set(command_line_dir ${CMAKE_BINARY_DIR}/command-line)
set(command_line_args "")
set(command_line_outputs "")
set(command_line_sources ${CMAKE_CURRENT_LIST_DIR}/brenlow_command_line.py)

if(BRENLOW_BASH_COMPLETION)
  set(completion_template ${BRENLOW_SOURCE_DIR}/share/bash-completion/brenlow.bash.in)
  set(BRENLOW_COMPLETION_FILE ${command_line_dir}/brenlow.bash)
  list(APPEND command_line_args --completion ${completion_template} ${BRENLOW_COMPLETION_FILE})
  list(APPEND command_line_outputs ${BRENLOW_COMPLETION_FILE})
  list(APPEND command_line_sources ${completion_template})
  # bash-completion loads a command's completion from a file named for it.
  install(FILES ${BRENLOW_COMPLETION_FILE} RENAME brenlow
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

if(BRENLOW_MAN_PAGE)
  find_program(BRENLOW_HELP2MAN help2man)
  if(NOT BRENLOW_HELP2MAN)
    message(FATAL_ERROR "help2man is needed to make the man page of brenlow: install it "
                        "(apt-get install help2man, or scripts/bootstrap), or configure with "
                        "-DBRENLOW_MAN_PAGE=OFF to build and install without the man page")
  endif()
  set(man_include ${BRENLOW_SOURCE_DIR}/share/man/brenlow.h2m)
  set(BRENLOW_MAN_FILE ${command_line_dir}/brenlow.1)
  list(APPEND command_line_args --man ${BRENLOW_HELP2MAN} ${man_include} ${BRENLOW_MAN_FILE})
  list(APPEND command_line_outputs ${BRENLOW_MAN_FILE})
  list(APPEND command_line_sources ${man_include})
  install(FILES ${BRENLOW_MAN_FILE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

file(MAKE_DIRECTORY ${command_line_dir})
add_custom_command(OUTPUT ${command_line_outputs}
  COMMAND ${BRENLOW_BUILD_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/brenlow_command_line.py
          $<TARGET_FILE:brenlow> ${command_line_args}
  DEPENDS brenlow ${command_line_sources}
  COMMENT "Reading the command line of brenlow for its man page and bash completion"
  VERBATIM)
add_custom_target(brenlow_command_line_files ALL DEPENDS ${command_line_outputs})
