# Build helpers shared by every folder.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KX_COMMON_FLAGS -ffp-contract=off -fno-fast-math -msse2 -mfpmath=sse -fno-strict-aliasing -fwrapv)
set(KX_WARN_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KESTR_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=fuzzer-no-link,address,undefined)
endif()
if(KESTR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kx_objlib(name GLOB_DIRS dir...): an object library over every .cpp below the given folders.
function(kx_objlib name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  foreach(e ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${e}")
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KX_COMMON_FLAGS} ${KX_WARN_FLAGS})
  target_compile_definitions(${name} PUBLIC KESTR_TITLE_ID=${KESTR_TITLE_ID})
endfunction()

# kx_executable(name [GUI] SOURCES ... OBJLIBS ... [LIBS ...])
# Links the given object libraries plus a generated function table: the sorted list of every
# translated function (sub_XXXXXXXX) the objects define, and a reporting stub for every sub_ or
# bridge_ name they reference but do not define.
function(kx_executable name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;OBJLIBS;LIBS" ${ARGN})
  add_library(${name}_own OBJECT ${A_SOURCES})
  target_include_directories(${name}_own PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name}_own PRIVATE ${KX_COMMON_FLAGS} ${KX_WARN_FLAGS})
  target_compile_definitions(${name}_own PUBLIC KESTR_TITLE_ID=${KESTR_TITLE_ID})
  foreach(l ${A_LIBS})
    if(TARGET ${l})
      target_link_libraries(${name}_own PUBLIC ${l})
    endif()
  endforeach()
  set(objs $<TARGET_OBJECTS:${name}_own>)
  foreach(l ${A_OBJLIBS})
    list(APPEND objs $<TARGET_OBJECTS:${l}>)
  endforeach()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${name}_functable.cpp)
  add_custom_command(OUTPUT ${gen}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_functable.py
            --nm ${CMAKE_NM} --out ${gen} --name ${name} --full ${KESTR_FULL_TABLE}
            --pops ${CMAKE_SOURCE_DIR}/tools/known_pops.txt -- ${objs}
    DEPENDS ${objs} ${CMAKE_SOURCE_DIR}/tools/gen_functable.py ${CMAKE_SOURCE_DIR}/tools/known_pops.txt
    COMMAND_EXPAND_LISTS
    COMMENT "Function table for ${name}")
  if(A_GUI AND WIN32)
    add_executable(${name} WIN32 ${gen})
  else()
    add_executable(${name} ${gen})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${name}_own)
  foreach(l ${A_OBJLIBS})
    target_link_libraries(${name} PRIVATE ${l})
  endforeach()
  foreach(l ${A_LIBS})
    target_link_libraries(${name} PRIVATE ${l})
  endforeach()
  target_link_libraries(${name} PRIVATE ${KX_PLATFORM_LIBS})
endfunction()

if(WIN32)
  set(KX_PLATFORM_LIBS dbghelp winmm ole32 shell32 user32 gdi32 -static -static-libgcc -static-libstdc++)
else()
  set(KX_PLATFORM_LIBS pthread dl)
endif()
