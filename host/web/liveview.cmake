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
  if(RFMEAS_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer does not see asio's fences; its mutexes it does see.
    target_compile_options(sahost_web PRIVATE -Wno-tsan)
  endif()
  target_link_libraries(sahost_web PRIVATE nlohmann_json::nlohmann_json Threads::Threads rfmeas_warnings)
  target_sources(sahost_core PRIVATE $<TARGET_OBJECTS:sahost_web>)
  target_link_libraries(sahost_core PUBLIC Threads::Threads)
  target_compile_definitions(sahost_core PRIVATE RFMEAS_LIVE_VIEW)
endif()

# The live view's checks: the page in Debian's chromium (puppeteer-core), the
# JSON API and a bounded load, all on 127.0.0.1. They need Node.js and the npm
# packages of host/tests/browser (scripts/browser-deps.sh) and skip, saying
# why, without them.
if(RFMEAS_LIVE_VIEW AND RFMEAS_TESTS)
  find_program(RFMEAS_NODE NAMES node nodejs)
  find_program(RFMEAS_CHROMIUM NAMES chromium chromium-browser)
  set(browser_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser)
  set(browser_out ${CMAKE_CURRENT_BINARY_DIR}/browser)
  function(rfmeas_browser_test name script)
    if(RFMEAS_NODE)
      add_test(NAME ${name} COMMAND ${RFMEAS_NODE} ${browser_dir}/${script} ${ARGN})
      if(RFMEAS_CHROMIUM)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT RFMEAS_CHROMIUM=${RFMEAS_CHROMIUM})
      endif()
    else()
      add_test(NAME ${name} COMMAND sh -c
        "echo 'node (Node.js) was not found when the build was configured'; [ -z \"$RFMEAS_BROWSER_REQUIRED\" ] && exit 77; exit 1")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS browser SKIP_RETURN_CODE 77 TIMEOUT 300)
  endfunction()
  rfmeas_browser_test(browser_live_view live_view.test.mjs --host $<TARGET_FILE:sa-sim> --out ${browser_out}/live_view)
  # The same page with nothing behind it must fail the checks.
  rfmeas_browser_test(browser_live_view_without_data live_view.test.mjs --no-data --web ${web}
    --out ${browser_out}/without_data)
  rfmeas_browser_test(browser_api live_view_api.test.mjs --host $<TARGET_FILE:sa-sim>)
  rfmeas_browser_test(browser_api_sa_host live_view_api.test.mjs --host $<TARGET_FILE:sa-host>)
  rfmeas_browser_test(browser_load load.test.mjs --host $<TARGET_FILE:sa-sim>)
  # Timing matters to the load: it runs alone.
  set_tests_properties(browser_load PROPERTIES RUN_SERIAL TRUE)
endif()

if(RFMEAS_LIVE_VIEW AND RFMEAS_TESTS)
  add_rfmeas_test(host_live_view_test SOURCES tests/live_view_test.cpp LIBS sahost_core LABELS host)
  target_include_directories(host_live_view_test PRIVATE src)
endif()
