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

# Link-time optimisation of the deliverables' own code: a deliverable and the
# static and object libraries of system code that it is made of are compiled
# for the link, so that the glue, the block's methods and the code they call
# are optimised as one program (GCC, native builds; not cross builds, not the
# sanitizer and fuzzing builds). The floating-point options hold at link time
# as well: GCC keeps them with each function, and every link is given them
# too, so no contraction appears there either.
# sfb_enable_lto(target...) marks targets; a deliverable or system code built
# with NO_LTO (the -O0 build of Jastel) is left as it is compiled. SFB_LTO=OFF turns it
# off.
set(SFB_LTO_ACTIVE OFF)
if(SFB_LTO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CROSSCOMPILING
   AND NOT SFB_SANITIZE AND NOT SFB_FUZZ)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT sfb_ipo_supported LANGUAGES CXX)
  if(sfb_ipo_supported)
    set(SFB_LTO_ACTIVE ON)
    add_link_options(-ffp-contract=off -fno-fast-math)
  endif()
endif()

function(sfb_enable_lto)
  if(SFB_LTO_ACTIVE)
    set_property(TARGET ${ARGN} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()

# sfb_deliverable_code(target... [NO_LTO]): static and object libraries of
# system code that deliverables are made of. Position independent, with
# hidden visibility (a deliverable exports mexFunction alone), and optimised
# at link time with each deliverable unless NO_LTO.
function(sfb_deliverable_code)
  cmake_parse_arguments(ARG "NO_LTO" "" "" ${ARGN})
  set_target_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT ARG_NO_LTO)
    sfb_enable_lto(${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()

function(sfb_add_deliverable name)
  cmake_parse_arguments(ARG "NO_LTO" "OUTPUT_DIR;OUTPUT_NAME;ENTRY" "SOURCES;LIBS;COMPILE_OPTIONS" ${ARGN})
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
  if(NOT ARG_NO_LTO)
    sfb_enable_lto(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY SFB_DELIVERABLES ${name})
endfunction()
