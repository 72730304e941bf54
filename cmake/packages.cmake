# One static library per package: every .cpp file of the package's folder (not its
# subfolders). A package without sources yet is an interface library, so that the
# dependency graph below holds from the start.
function(quill_package name dir)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(q_${name} STATIC ${srcs})
    target_include_directories(q_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(q_${name} PUBLIC ${P_DEPS})
  else()
    add_library(q_${name} INTERFACE)
    target_include_directories(q_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(q_${name} INTERFACE ${P_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILL_PACKAGES "${name}|${dir}")
endfunction()

quill_package(errors      src/common/errors)
quill_package(format      src/common/format       DEPS q_errors)
quill_package(timeutil    src/common/timeutil     DEPS q_errors q_format)
quill_package(jsonwriter  src/common/jsonwriter)
quill_package(codec       src/common/codec        DEPS q_errors)
quill_package(textutil    src/common/textutil)
quill_package(membuf      src/common/membuf)
quill_package(exception   src/common/exception    DEPS q_errors q_format)
quill_package(util        src/common/runtime/util)
quill_package(contextutil src/common/contextutil)
quill_package(logger      src/common/runtime/logger
              DEPS q_errors q_format q_util q_timeutil q_jsonwriter q_contextutil ZLIB::ZLIB Threads::Threads)
quill_package(with        src/common/exec/with    DEPS q_logger q_exception q_format q_errors)
quill_package(process     src/common/process      DEPS q_membuf q_errors Threads::Threads)
quill_package(protocol    src/common/plugin/protocol DEPS q_errors q_codec)
quill_package(http        src/common/plugin/protocol/http DEPS q_protocol q_errors Boost::headers)
quill_package(app         src/common/app          DEPS q_textutil q_errors q_timeutil q_jsonwriter nlohmann_json::nlohmann_json CLI11::CLI11)
target_compile_definitions(q_app PRIVATE
  QUILLMERE_BUILD_SHA="${QUILLMERE_BUILD_SHA}"
  QUILLMERE_COMPILED_ON="${QUILLMERE_COMPILED_ON}")
quill_package(clar        src/common/clar)
quill_package(tasking     src/tasking             DEPS q_membuf q_textutil q_errors q_timeutil q_jsonwriter nlohmann_json::nlohmann_json)
quill_package(xmltojson   src/xmltojson           DEPS EXPAT::EXPAT)
quill_package(pluginUtils src/pluginUtils         DEPS q_errors q_protocol)
quill_package(model       src/model               DEPS q_textutil q_errors q_logger q_timeutil q_format nlohmann_json::nlohmann_json)
quill_package(listeners   src/listeners
              DEPS q_textutil q_model q_tasking q_xmltojson q_pluginUtils q_http q_protocol q_logger q_with
                   q_process q_exception q_timeutil q_codec q_jsonwriter q_format q_errors
                   OpenSSL::Crypto Threads::Threads)

add_executable(quillmere ${CMAKE_SOURCE_DIR}/src/main/main.cpp ${CMAKE_SOURCE_DIR}/src/main/action.cpp)
target_link_libraries(quillmere PRIVATE q_listeners q_app q_clar q_model q_logger)
set_target_properties(quillmere PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
