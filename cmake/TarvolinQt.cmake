# SPDX-License-Identifier: GPL-3.0-or-later
# The Qt the project builds on: 5.15 by default, the look the window is designed for, or 6.4 with
# -DTARVOLIN_QT_MAJOR=6. The CMake files name Qt's versionless targets (Qt::Core, Qt::lrelease)
# and find Qt's packages with tarvolin_find_qt(COMPONENT...), so one set of files builds both.
set(TARVOLIN_QT_MAJOR 5 CACHE STRING "Major version of Qt to build with: 5 or 6")
set_property(CACHE TARVOLIN_QT_MAJOR PROPERTY STRINGS 5 6)
if(TARVOLIN_QT_MAJOR STREQUAL "5")
  set(TARVOLIN_QT_MINIMUM 5.15)
elseif(TARVOLIN_QT_MAJOR STREQUAL "6")
  set(TARVOLIN_QT_MINIMUM 6.4)
else()
  message(FATAL_ERROR "TARVOLIN_QT_MAJOR is 5 or 6, not \"${TARVOLIN_QT_MAJOR}\"")
endif()

# A macro, so the packages' variables and targets land in the caller's folder.
macro(tarvolin_find_qt)
  find_package(Qt${TARVOLIN_QT_MAJOR} ${TARVOLIN_QT_MINIMUM} REQUIRED COMPONENTS ${ARGN})
endmacro()
