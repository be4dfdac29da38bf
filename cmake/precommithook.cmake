# Installs scripts/pre-commit (formats what a commit changes, so tst_format never fails on it)
# as the git pre-commit hook of the clone being configured. Only where the source tree is the
# top of a git work tree with a .git of its own (a linked worktree shares the hooks of its main
# clone: configure there), and only when no pre-commit hook is there yet: a hook the developer
# put there, or a link made before, is never replaced. Included by the top CMakeLists.txt; also
# runs as a script (tests/layout/check_hook.sh):
#   cmake -DLUMRA_HOOK_SOURCE_DIR=DIR -P cmake/precommithook.cmake
if(NOT DEFINED LUMRA_HOOK_SOURCE_DIR)
    set(LUMRA_HOOK_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
endif()

function(lumra_install_pre_commit_hook source)
    find_program(LUMRA_GIT NAMES git)
    if(NOT LUMRA_GIT OR NOT EXISTS "${source}/scripts/pre-commit")
        return()
    endif()
    execute_process(
        COMMAND "${LUMRA_GIT}" rev-parse --path-format=absolute --show-toplevel --git-dir
            --git-common-dir --git-path hooks/pre-commit
        WORKING_DIRECTORY "${source}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        return() # not a git work tree (a release tarball, a package build)
    endif()
    string(REPLACE "\n" ";" out "${out}")
    list(LENGTH out count)
    if(NOT count EQUAL 4)
        return()
    endif()
    list(GET out 0 top)
    list(GET out 1 gitDir)
    list(GET out 2 commonDir)
    list(GET out 3 hook)
    file(REAL_PATH "${source}" source)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${gitDir}" gitDir)
    file(REAL_PATH "${commonDir}" commonDir)
    if(NOT top STREQUAL source OR NOT gitDir STREQUAL commonDir)
        return()
    endif()
    if(EXISTS "${hook}" OR IS_SYMLINK "${hook}")
        return()
    endif()
    get_filename_component(hooks "${hook}" DIRECTORY)
    file(MAKE_DIRECTORY "${hooks}")
    file(RELATIVE_PATH target "${hooks}" "${source}/scripts/pre-commit")
    file(CREATE_LINK "${target}" "${hook}" RESULT linkFailed SYMBOLIC)
    if(linkFailed)
        message(STATUS "Formatting hook not installed (${linkFailed})")
    else()
        message(STATUS "Formatting hook installed: ${hook} -> ${target}")
    endif()
endfunction()

lumra_install_pre_commit_hook("${LUMRA_HOOK_SOURCE_DIR}")
