# A deliverable is a MEX shared library whose only exported symbol is
# mexFunction: everything else is compiled with hidden visibility and a linker
# version script keeps the dynamic symbol table to that one name. On Windows
# mexFunction is the one name marked dllexport, and the linker exports nothing
# of its own accord (no automatic export of every global when a file forgets
# its mark). cmake/check-exports.sh checks the built files.
if(WIN32)
  set(SFB_MEX_SUFFIX ".mexw32")
else()
  set(SFB_MEX_SUFFIX ".mexa64")
endif()

function(sfb_add_deliverable name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;OUTPUT_NAME;ENTRY" "SOURCES;LIBS;COMPILE_OPTIONS" ${ARGN})
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY ${SFB_SFUNCTION_ENTRY})
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${SFB_MEX_DIR})
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES} ${SFB_SFUNCTION_GLUE} ${ARG_ENTRY})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${ARG_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE SFB_DELIVERABLE_NAME="${ARG_OUTPUT_NAME}")
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ${SFB_MEX_SUFFIX}
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    target_link_options(${name} PRIVATE "-Wl,--exclude-all-symbols")
  else()
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mexfunction.map")
    # A sanitized MEX file leaves the sanitizers' symbols to the program
    # that loads it.
    if(NOT SFB_SANITIZE AND NOT SFB_FUZZ)
      target_link_options(${name} PRIVATE "-Wl,--no-undefined")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY SFB_DELIVERABLES ${name})
endfunction()
