# The live view (--serve): an embedded HTTP + WebSocket server and its page.
# Optional: without websocketpp, asio or nlohmann-json the host builds
# without it and --serve says so.
find_path(RFMEAS_WEBSOCKETPP_INCLUDE websocketpp/server.hpp)
find_path(RFMEAS_ASIO_INCLUDE asio.hpp)
find_package(nlohmann_json 3 QUIET)
find_package(Threads)
if(RFMEAS_WEBSOCKETPP_INCLUDE AND RFMEAS_ASIO_INCLUDE AND nlohmann_json_FOUND AND Threads_FOUND)
  set(RFMEAS_LIVE_VIEW ON)
  message(STATUS "Live view: on")
else()
  set(RFMEAS_LIVE_VIEW OFF)
  message(STATUS "Live view: off (needs websocketpp, standalone asio and nlohmann-json)")
endif()

if(RFMEAS_LIVE_VIEW)
  set(web ${CMAKE_CURRENT_SOURCE_DIR}/web)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDIR=${web} "-DFILES=index.html|live.js" -DOUTPUT=${generated}
            -P ${web}/embed.cmake
    DEPENDS ${web}/embed.cmake ${web}/index.html ${web}/live.js
    COMMENT "Embedding the live view's page" VERBATIM)
  # websocketpp 0.8 does not build as C++20; the server files are C++17.
  add_library(sahost_web OBJECT src/web/live_server.cpp src/web/api.cpp ${generated})
  set_target_properties(sahost_web PROPERTIES CXX_STANDARD 17)
  target_include_directories(sahost_web PRIVATE src src/web)
  target_include_directories(sahost_web SYSTEM PRIVATE ${RFMEAS_WEBSOCKETPP_INCLUDE} ${RFMEAS_ASIO_INCLUDE})
  target_compile_definitions(sahost_web PRIVATE ASIO_STANDALONE)
  target_link_libraries(sahost_web PRIVATE nlohmann_json::nlohmann_json Threads::Threads rfmeas_warnings)
  target_sources(sahost_core PRIVATE $<TARGET_OBJECTS:sahost_web>)
  target_link_libraries(sahost_core PUBLIC Threads::Threads)
  target_compile_definitions(sahost_core PRIVATE RFMEAS_LIVE_VIEW)
endif()
