# Shared pieces of the command-line tools.
#
# rfmeas_tool_docs(<target>)
#   - compiles <target> with RFMEAS_VERSION defined to the project's version
#     as a string literal, for its --version;
#   - after each build of <target>, runs its --help (and the --help of each of
#     its subcommands) and writes a man page <name>.1 and a bash completion
#     file <name>.bash beside it (cmake/rfmeas_tool_docs.cmake);
#   - installs the man page into man1 and the completion file into
#     bash-completion's completions folder, named after the tool.
# The tool's help is CLI11's: "Options:", "Positionals:" and "Subcommands:"
# sections, two-space indented entries.
#
# For tests: RFMEAS_COMPLETE_WORDS runs a completion file on command lines and
# prints what it offers (see the script), RFMEAS_MAN renders a man page.
set(RFMEAS_TOOL_DOCS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/rfmeas_tool_docs.cmake)
set(RFMEAS_COMPLETE_WORDS ${CMAKE_CURRENT_LIST_DIR}/rfmeas_complete_words.sh)
find_program(RFMEAS_MAN man)

function(rfmeas_tool_docs target)
  target_compile_definitions(${target} PRIVATE RFMEAS_VERSION="${CMAKE_PROJECT_VERSION}")
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  # A cross build runs the tool under its emulator, or goes without its docs.
  set(run "")
  if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
      return()
    endif()
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" run)
  endif()
  set(man ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
  set(completion ${CMAKE_CURRENT_BINARY_DIR}/${name}.bash)
  add_custom_command(OUTPUT ${man} ${completion}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${target}> -DEMULATOR=${run} -DNAME=${name}
            -DVERSION=${CMAKE_PROJECT_VERSION} -DMAN=${man} -DCOMPLETION=${completion}
            -P ${RFMEAS_TOOL_DOCS_SCRIPT}
    DEPENDS ${target} ${RFMEAS_TOOL_DOCS_SCRIPT}
    COMMENT "Man page and bash completion of ${name}"
    VERBATIM)
  add_custom_target(${target}_docs ALL DEPENDS ${man} ${completion})
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${name})
endfunction()
