# Each folder's sources are found by pattern, so adding a file to a folder needs no list edits.
# `main.cpp` files belong to executables, never to a library.
function(pravix_glob_sources out)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
        list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
        # A platform's side of a mechanism: X_unix.cpp on Linux, X_win.cpp on Windows.
        if(WIN32)
            list(FILTER found EXCLUDE REGEX "_unix\\.cpp$")
        else()
            list(FILTER found EXCLUDE REGEX "_win\\.cpp$")
        endif()
        list(APPEND result ${found})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()
