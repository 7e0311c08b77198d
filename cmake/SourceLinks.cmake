# kit_source_links(<source> <out-var>)
# A benchmark, fuzz target or tool names the components it needs in a line
# "// Links: kit::wire kit::messages" near its top, so that it builds while an
# unrelated component is half-written. Without such a line it links kit::kit.
function(kit_source_links source out)
    file(STRINGS "${source}" lines REGEX "^// Links: " LIMIT_COUNT 1)
    if(lines)
        string(REGEX REPLACE "^// Links: *" "" links "${lines}")
        separate_arguments(links UNIX_COMMAND "${links}")
    else()
        set(links kit::kit)
    endif()
    set(${out} ${links} PARENT_SCOPE)
endfunction()
