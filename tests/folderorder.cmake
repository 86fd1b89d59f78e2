# Checks that every folder of the library and the program includes only itself and the folders
# below it: cmake -DSOURCE=<source dir> -P folderorder.cmake fails naming each include of a
# higher folder.
set(FOLDERS config storage limbs convolution core number program) # lowest first
set(violations "")
foreach(folder ${FOLDERS})
  list(FIND FOLDERS ${folder} level)
  file(GLOB files ${SOURCE}/${folder}/*.h ${SOURCE}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z0-9]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z0-9]+)/.*" "\\1" included "${line}")
      list(FIND FOLDERS ${included} includedlevel)
      if(includedlevel GREATER level)
        file(RELATIVE_PATH name ${SOURCE} ${file})
        string(APPEND violations "\n  ${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  string(REPLACE ";" " " order "${FOLDERS}")
  message(FATAL_ERROR "Includes of a higher folder (order, lowest first: ${order}):${violations}")
endif()
