# Precompiled headers. Most of a clean build used to go into parsing the same Qt, standard and
# GoogleTest headers again for every file; each kind of target now parses them once.
# Targets built with the same flags share one precompiled header: the first target of a kind
# makes it and the others reuse it. -Winvalid-pch says so when a header cannot be used (it would
# quietly compile without it otherwise).
# clang refuses a precompiled header made under other -D options, so there (make fuzz) each file
# parses its headers itself.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_tolvane_pch_default ON)
else()
  set(_tolvane_pch_default OFF)
endif()
option(TOLVANE_PCH "Precompile the Qt, standard and GoogleTest headers" ${_tolvane_pch_default})

set(TOLVANE_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <unordered_map> <utility> <vector>)
set(TOLVANE_PCH_CORE
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir>
  <QtCore/QElapsedTimer> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QList>
  <QtCore/QMutex> <QtCore/QObject> <QtCore/QPointer> <QtCore/QProcess>
  <QtCore/QRegularExpression> <QtCore/QSet> <QtCore/QString> <QtCore/QStringList>
  <QtCore/QThread> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant>)
set(TOLVANE_PCH_GUI
  <QtGui/QAction> <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox>
  <QtWidgets/QDialog> <QtWidgets/QHBoxLayout> <QtWidgets/QLabel> <QtWidgets/QLineEdit>
  <QtWidgets/QMenu> <QtWidgets/QPlainTextEdit> <QtWidgets/QPushButton> <QtWidgets/QTabWidget>
  <QtWidgets/QToolButton> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)
set(TOLVANE_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# tolvane_pch(target KIND) with KIND one of CORE, GUI, TEST, TEST_GUI.
function(tolvane_pch target kind)
  if(NOT TOLVANE_PCH)
    return()
  endif()
  set(_owner_var TOLVANE_PCH_OWNER_${kind})
  get_property(_owner GLOBAL PROPERTY ${_owner_var})
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
    return()
  endif()
  set(_headers ${TOLVANE_PCH_STD} ${TOLVANE_PCH_CORE})
  if(kind STREQUAL "GUI" OR kind STREQUAL "TEST_GUI")
    list(APPEND _headers ${TOLVANE_PCH_GUI})
  endif()
  if(kind STREQUAL "TEST" OR kind STREQUAL "TEST_GUI")
    list(APPEND _headers ${TOLVANE_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
  set_property(GLOBAL PROPERTY ${_owner_var} ${target})
endfunction()

# moc runs only for targets that have a class with Q_OBJECT (or Q_GADGET): the others skip the
# scan of every file and the empty compilation unit it leaves behind.
function(tolvane_automoc target)
  foreach(_file ${ARGN})
    file(STRINGS ${_file} _hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
    if(_hits)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      return()
    endif()
  endforeach()
endfunction()

# Developer builds keep their debug information in .dwo files beside the objects, so the linker no
# longer copies it into every executable. A package build switches this off (its debug-symbol
# package needs ordinary debug information), and so do the sanitizer builds, whose reports are
# symbolized from the executables.
if(TOLVANE_SANITIZE OR TOLVANE_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_tolvane_split_default OFF)
else()
  set(_tolvane_split_default ON)
endif()
option(TOLVANE_SPLIT_DWARF "Debug information in .dwo files beside the objects" ${_tolvane_split_default})
if(TOLVANE_SPLIT_DWARF)
  add_compile_options(-gsplit-dwarf)
endif()
