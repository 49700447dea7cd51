# Installs the desktop files of a build into a private prefix, as
# "cmake --install" puts them on a system, and checks them there with the
# desktop's own validators: the desktop entry with desktop-file-validate, the
# AppStream file with appstreamcli. The entry must name the class of the
# program's windows, so that desktops tie the running window to it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DDESKTOP_FILE_VALIDATE=... -DAPPSTREAMCLI=...
#         -DAPP_ID=... -DWINDOW_CLASS=... -P CheckInstalledDesktopFiles.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component desktop
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the install of the desktop files failed: ${status}")
endif()

set(entry "${PREFIX}/share/applications/${APP_ID}.desktop")
set(metainfo "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/${APP_ID}.svg")
foreach(installed IN ITEMS "${entry}" "${metainfo}" "${icon}")
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${entry}"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate refuses ${entry}:\n${said}")
endif()

# Pedantic, and without the network: every hint counts, and the check does
# not depend on a server.
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --pedantic "${metainfo}"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said MATCHES "Validation was successful" OR said MATCHES "(^|\n)[EWIP]: ")
  message(FATAL_ERROR "appstreamcli refuses ${metainfo}:\n${said}")
endif()

file(STRINGS "${entry}" lines)
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^StartupWMClass=(.*)$")
    set(found "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT found STREQUAL "${WINDOW_CLASS}")
  message(FATAL_ERROR "the desktop entry names the window class \"${found}\", the windows are \"${WINDOW_CLASS}\"")
endif()

# The AppStream file launches this very entry.
file(READ "${metainfo}" description)
if(NOT description MATCHES "<launchable type=\"desktop-id\">${APP_ID}\\.desktop</launchable>")
  message(FATAL_ERROR "the AppStream file does not launch ${APP_ID}.desktop")
endif()
message(STATUS "desktop entry and AppStream file valid")
