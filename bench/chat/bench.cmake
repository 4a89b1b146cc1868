# bench_chat: chat in the real window with 200 joined rooms: the time from another user's send
# until the message is in the page, and from Enter to the painted local echo. Starts its own Xvfb
# when no display is set.
if(TARGET testkit_homeserver)
  tovra_bench(chat
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chat.cpp
    DEPS app_entry app_gui_steps core_accounts shell_gtk shell_gtk_test_support shell_x11_input base_json
         testkit_homeserver app_gui_accounts fmt::fmt)
  target_include_directories(bench_chat PRIVATE ${PROJECT_SOURCE_DIR}/app/tests
                             ${PROJECT_SOURCE_DIR}/core/tests)
endif()
