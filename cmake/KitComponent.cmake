# Warnings for the kit: the wire codec needs the conversion pair.
set(KIT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(TOLLIVANE_WERROR)
    list(APPEND KIT_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false positives from inlined standard containers under the
    # sanitizers; keep them visible but not fatal.
    list(APPEND KIT_WARNINGS -Wno-error=stringop-overflow -Wno-error=array-bounds
        -Wno-error=maybe-uninitialized -Wno-error=restrict -Wno-error=stringop-overread)
endif()

set(KIT_COMPONENT_TARGETS "" CACHE INTERNAL "")

# kit_component(<Folder> DEPS <targets...>)
# Builds kit/<Folder>/*.cpp into the static library kit_<folder> with the alias
# kit::<folder>. A folder without sources yet becomes an interface library.
function(kit_component folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    string(TOLOWER "${folder}" lower)
    set(target kit_${lower})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/kit/${folder}/*.cpp")
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
        target_compile_options(${target} PRIVATE ${KIT_WARNINGS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    add_library(kit::${lower} ALIAS ${target})
    # The kit components this one names, for the tests' support libraries.
    set(kit_deps "")
    foreach(dep IN LISTS ARG_DEPS)
        if(dep MATCHES "^kit::(.+)$")
            list(APPEND kit_deps ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY KIT_DEPS_${lower} ${kit_deps})
    set(KIT_COMPONENT_TARGETS ${KIT_COMPONENT_TARGETS} ${target} CACHE INTERNAL "")
endfunction()

# kit_layers(<lower-case name> <out-var>)
# The component and every component it builds on, directly or not.
function(kit_layers lower out)
    set(result "")
    set(todo ${lower})
    while(todo)
        list(POP_FRONT todo item)
        if(NOT item IN_LIST result)
            list(APPEND result ${item})
            get_property(deps GLOBAL PROPERTY KIT_DEPS_${item})
            list(APPEND todo ${deps})
        endif()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
