# Builds the Debian package into a scratch folder and checks that it carries the programs and
# the desktop integration files. Run by CTest with -DBUILD_DIR=<build folder>.
set(out ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${out})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${out} --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB debs ${out}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${out}, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
foreach(expected
        ./usr/bin/pravix_opt ./usr/bin/pravix-cli ./usr/bin/pravix-admin
        ./usr/lib/systemd/user/pravix-watch@.service
        ./usr/share/man/man1/pravix-cli.1
        ./usr/share/bash-completion/completions/pravix-cli
        ./usr/share/applications/ru.kadrum.PravixOpt.desktop
        ./usr/share/metainfo/ru.kadrum.PravixOpt.metainfo.xml
        ./usr/share/icons/hicolor/scalable/apps/ru.kadrum.PravixOpt.svg
        ./usr/share/icons/hicolor/256x256/apps/ru.kadrum.PravixOpt.png)
    string(FIND "${listing}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package lacks ${expected}:\n${listing}")
    endif()
endforeach()
string(FIND "${depends}" "qt6-translations-l10n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the package does not depend on Qt's translations: ${depends}")
endif()
file(REMOVE_RECURSE ${out})
